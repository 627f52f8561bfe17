// The page-script worker: started by the application ahead of need, it
// runs one page script at a time for it, each in a fresh script state over
// the copy of the page that came with it, and answers over the socket it
// was given as descriptor 3. It ends when the application closes the socket;
// the application kills it when a script runs past its time.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "kit/web/script/script_document.h"

namespace {

constexpr int kSocket = 3;
// Larger requests than any page under the reply cap can make are refused.
constexpr uint64_t kMaxRequestBytes = 256u << 20;

bool readAll(void* to, size_t size) {
  auto* at = static_cast<char*>(to);
  while (size > 0) {
    ssize_t n = ::read(kSocket, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool writeAll(const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    ssize_t n = ::write(kSocket, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

double cpuSecondsUsed() {
  struct rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void limitAddressSpace() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#if defined(__has_feature)
#if !__has_feature(address_sanitizer) && !__has_feature(thread_sanitizer)
#define KS_LIMIT_ADDRESS_SPACE 1
#endif
#else
#define KS_LIMIT_ADDRESS_SPACE 1
#endif
#endif
#ifdef KS_LIMIT_ADDRESS_SPACE
  // What the process maps now and room for a page and a script beyond its
  // own cap (sanitizers reserve address space this would refuse).
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    unsigned long pages = 0;
    if (std::fscanf(f, "%lu", &pages) == 1) {
      rlim_t bytes = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (1024u << 20);
      struct rlimit limit = {bytes, bytes};
      setrlimit(RLIMIT_AS, &limit);
    }
    std::fclose(f);
  }
#endif
}

}  // namespace

int main() {
  // A closed socket is a failed write, not a signal.
  signal(SIGPIPE, SIG_IGN);
  struct rlimit limit = {0, 0};
  setrlimit(RLIMIT_CORE, &limit);
  limitAddressSpace();
  if (!writeAll("R")) return 0;
  for (;;) {
    uint64_t size = 0;
    if (!readAll(&size, sizeof size)) return 0;
    if (size > kMaxRequestBytes) return 1;
    std::string request(size, '\0');
    if (!readAll(request.data(), request.size())) return 0;
    double seconds = 0;
    std::string source;
    kit::ScriptAnswer answer;
    {
      kit::ScriptDocument document;
      if (!kit::scriptwire::decodeRequest(request, seconds, source, document)) {
        answer.error = "the request was not understood";
      } else {
        // CPU time for this script (the wall-time bound is the
        // application's); past it the process ends with SIGXCPU.
        if (!(seconds > 0 && seconds < 3600)) seconds = 1;
        struct rlimit cpu = {};
        getrlimit(RLIMIT_CPU, &cpu);
        cpu.rlim_cur = static_cast<rlim_t>(std::ceil(cpuSecondsUsed() + seconds));
        if (cpu.rlim_max != RLIM_INFINITY && cpu.rlim_cur > cpu.rlim_max) cpu.rlim_cur = cpu.rlim_max;
        setrlimit(RLIMIT_CPU, &cpu);
        request.clear();
        request.shrink_to_fit();
        answer = kit::scriptwire::run(document, source);
      }
    }
    if (!writeAll(kit::scriptwire::frame(kit::scriptwire::encodeAnswer(answer)))) return 0;
  }
}
