/*
 * Routes failed queue checks to a replaceable handler, held in an atomic so that it can be swapped
 * while other threads are checking.
 */
#include "kit/runtime/thread_check.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace kit {

namespace {

void abortOffThread(const char* expected, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: not on %s\n", file, line, expected);
  std::abort();
}

std::atomic<ThreadCheckHandler> handler{&abortOffThread};

}  // namespace

ThreadCheckHandler setThreadCheckHandler(ThreadCheckHandler next) {
  return handler.exchange(next ? next : &abortOffThread);
}

// Needs no null test, since setThreadCheckHandler stores the default in place of null.
void threadCheckFailed(const char* expected, const char* file, int line) { handler.load()(expected, file, line); }

}  // namespace kit
