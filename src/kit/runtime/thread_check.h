#pragma once
// Checks that code runs where its comment says it runs: on the main queue,
// or on a given serial queue or strand. They are compiled in Debug builds
// (so the sanitizer suite runs with them) and cost nothing in Release
// (NDEBUG), where the queue expression is not even evaluated.
//
//   KS_ASSERT_MAIN_QUEUE();       // a model's completion, a screen's handler
//   KS_ASSERT_ON(*strand_);       // a central's event
//   KS_ASSERT_OFF_MAIN_QUEUE();   // work that may take long (decoding a picture)
#include "kit/runtime/dispatch.h"
#include "kit/runtime/run_loop.h"

#ifdef NDEBUG
#define KS_THREAD_CHECKS 0
#else
#define KS_THREAD_CHECKS 1
#endif

namespace kit {

// What a failed check calls with what was expected and where: by default it
// prints that and aborts. A test may set its own to see a check fire without
// ending the process; nullptr restores the default. Answers the previous one.
using ThreadCheckHandler = void (*)(const char* expected, const char* file, int line);
ThreadCheckHandler setThreadCheckHandler(ThreadCheckHandler handler);
void threadCheckFailed(const char* expected, const char* file, int line);

}  // namespace kit

#if KS_THREAD_CHECKS
#define KS_ASSERT_MAIN_QUEUE() \
  (::kit::RunLoop::main().isCurrentThread() ? (void)0 : ::kit::threadCheckFailed("the main queue", __FILE__, __LINE__))
#define KS_ASSERT_ON(queue) ((queue).isCurrent() ? (void)0 : ::kit::threadCheckFailed(#queue, __FILE__, __LINE__))
#define KS_ASSERT_OFF_MAIN_QUEUE()           \
  (!::kit::RunLoop::main().isCurrentThread() \
       ? (void)0                             \
       : ::kit::threadCheckFailed("a thread off the main queue", __FILE__, __LINE__))
#else
#define KS_ASSERT_MAIN_QUEUE() ((void)0)
#define KS_ASSERT_ON(queue) ((void)sizeof((queue).isCurrent()))
#define KS_ASSERT_OFF_MAIN_QUEUE() ((void)0)
#endif
