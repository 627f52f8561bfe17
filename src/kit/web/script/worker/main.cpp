// The page worker: started by the application ahead of need, it answers
// over the socket it was given as descriptor 3, either
//  - page scripts (kScript), one at a time, each in a fresh script state
//    over the copy of the page that came with it, or
//  - one page (kPage): it parses, styles, lays out and paints the page and
//    sends back the painted bitmap (a sealed memfd) and what the application
//    needs to show and touch it, again after each update (kUpdate).
// kit/web/script/worker_wire.h names the messages.
// It ends when the application closes the socket; the application kills it
// when it runs past its time, and it ends itself at its CPU and memory limits.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kit/web/render/page_render.h"
#include "kit/web/script/script_document.h"
#include "kit/web/script/worker_wire.h"

namespace {

constexpr int kSocket = 3;

// Reads `size` bytes; descriptors sent along go to `descriptors` (false
// when more came than a request may carry).
bool readAll(void* to, size_t size, std::vector<int>& descriptors) {
  auto* at = static_cast<char*>(to);
  while (size > 0) {
    bool cut = false;
    ssize_t n = kit::workerwire::receiveWithDescriptors(kSocket, at, size, descriptors, cut);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || cut || descriptors.size() > kit::workerwire::kMaxRequestDescriptors) return false;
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

// Sends a frame with the bitmap's descriptor attached to its first byte.
bool writeWithDescriptor(const std::string& bytes, int fd) {
  if (fd < 0) return writeAll(bytes);
  return kit::workerwire::sendFirstByteWith(kSocket, bytes, {fd}) && writeAll(bytes.substr(1));
}

// CPU time from now on (the wall-time bound is the application's); past it
// the process ends with SIGXCPU.
void limitCpu(double seconds) {
  struct rlimit cpu = {};
  getrlimit(RLIMIT_CPU, &cpu);
  cpu.rlim_cur = static_cast<rlim_t>(std::ceil(cpuSecondsUsed() + seconds));
  if (cpu.rlim_max != RLIM_INFINITY && cpu.rlim_cur > cpu.rlim_max) cpu.rlim_cur = cpu.rlim_max;
  setrlimit(RLIMIT_CPU, &cpu);
}

// Paints the page's frame into a fresh memfd and sends both.
bool sendFrame(kit::pagerender::Page& page) {
  int fd = -1;
  void* mapped = MAP_FAILED;
  size_t mappedSize = 0;
  auto info = page.frame([&](size_t bytes) -> unsigned char* {
    fd = memfd_create("kestova-page", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0) return nullptr;
    mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) return nullptr;
    mappedSize = bytes;
    return static_cast<unsigned char*>(mapped);
  });
  if (mapped != MAP_FAILED) munmap(mapped, mappedSize);
  // The application maps it only once it cannot shrink under its mapping.
  if (fd >= 0 && info.pixelWidth > 0 && fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
    info.pixelWidth = info.pixelHeight = 0;
  if (info.pixelWidth == 0 && fd >= 0) {
    ::close(fd);
    fd = -1;
  }
  bool sent = writeWithDescriptor(kit::workerwire::frame(kit::pagerender::encodeFrame(info)), fd);
  if (fd >= 0) ::close(fd);
  return sent;
}

bool readFrame(std::string& message, std::vector<int>& descriptors) {
  uint64_t size = 0;
  if (!readAll(&size, sizeof size, descriptors) || size > kit::workerwire::kMaxRequestBytes) return false;
  message.assign(size, '\0');
  return readAll(message.data(), message.size(), descriptors);
}

// Serves one page until the application closes the socket.
int servePage(std::string_view open) {
  kit::pagerender::OpenRequest request;
  if (!kit::pagerender::decodeOpen(open, request)) return 1;
  limitCpu(kit::pagerender::kPageCpuSeconds);
  auto page = std::make_unique<kit::pagerender::Page>(request);
  request = {};
  if (!sendFrame(*page)) return 0;
  std::string message;
  std::vector<int> descriptors;
  while (readFrame(message, descriptors)) {
    kit::pagerender::UpdateRequest update;
    if (message.empty() || message[0] != kit::workerwire::kUpdate ||
        !kit::pagerender::decodeUpdate(std::string_view(message).substr(1), descriptors, update))
      return 1;
    message.clear();
    message.shrink_to_fit();
    limitCpu(kit::pagerender::kUpdateCpuSeconds);
    page->update(update);
    // The pictures stay mapped as long as the page shows them.
    const bool more = update.more;
    update = {};
    if (!more && !sendFrame(*page)) return 0;
  }
  return 0;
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
  if (!writeAll(kit::workerwire::greeting())) return 0;
  for (;;) {
    std::string request;
    std::vector<int> descriptors;
    if (!readFrame(request, descriptors)) return 0;
    for (int fd : descriptors) ::close(fd);
    if (!request.empty() && request[0] == kit::workerwire::kPage) return servePage(std::string_view(request).substr(1));
    if (request.empty() || request[0] != kit::workerwire::kScript) return 1;
    request.erase(0, 1);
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
        limitCpu(seconds);
        request.clear();
        request.shrink_to_fit();
        answer = kit::scriptwire::run(document, source);
      }
    }
    if (!writeAll(kit::workerwire::frame(kit::scriptwire::encodeAnswer(answer)))) return 0;
  }
}
