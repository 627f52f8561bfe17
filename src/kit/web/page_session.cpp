#include "kit/web/page_session.h"

#include <cairo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/runtime/run_loop.h"
#include "kit/runtime/thread_check.h"
#include "kit/web/script/worker_wire.h"
#include "kit/web/worker_pool.h"

namespace kit {

namespace {

std::atomic<size_t> live{0};
std::atomic<double> stallLimit{PageSession::kStallSeconds};

// What a frame message may hold besides the bitmap (links, copy).
constexpr uint64_t kMaxFrameBytes = 256u << 20;
// The worker ends itself at its CPU limit (rounded up to a second); one
// that goes on past it and this much more is ended here.
constexpr double kCpuSlackSeconds = 1.5;

}  // namespace

PageBitmap::PageBitmap(void* data, size_t bytes, int width, int height)
    : data_(data),
      bytes_(bytes),
      surface_(cairo_image_surface_create_for_data(static_cast<unsigned char*>(data), CAIRO_FORMAT_ARGB32, width,
                                                   height, width * 4)) {}

PageBitmap::~PageBitmap() {
  cairo_surface_destroy(surface_);
  ::munmap(data_, bytes_);
}

struct PageSession::Shared {
  std::mutex mutex;
  bool closed = false;
  std::optional<Update> pending;
  uint64_t asked = 0;  // numbers updates
  pid_t pid = 0;
  Answer answer;
  // Wakes the session's thread while it waits for an update (and watches
  // the worker meanwhile).
  int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ~Shared() {
    if (wakeFd >= 0) ::close(wakeFd);
  }
  void wake() {
    // A full counter already wakes the reader, so a failed write loses nothing.
    uint64_t one = 1;
    if (wakeFd >= 0) {
      [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
    }
  }
  // Owes the main loop a frame (the first, or one showing every update).
  bool awaited = false;
  void await() {
    if (awaited) return;
    awaited = true;
    RunLoop::main().beginAwaited();
  }
  void settle() {
    if (!awaited) return;
    awaited = false;
    RunLoop::main().endAwaited();
  }
};

namespace {

using Clock = std::chrono::steady_clock;

// A picture's pixels at width x height (cairo ARGB32 rows without
// padding) in a memfd sealed against every change: the one copy the
// worker maps. -1 when it cannot be made. Drawn a band of rows at a time
// into memory the thread keeps and written to the memfd: no mapping is made
// and taken down for each picture (taking one down interrupts every thread
// of the process, the main one among them).
int pictureMemory(const Image& image, int width, int height) {
  constexpr int kBandRows = 64;
  const size_t rowBytes = size_t(width) * 4, bytes = rowBytes * size_t(height);
  int fd = ::memfd_create("kestova-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  bool drawn = ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
  thread_local std::vector<unsigned char> band;
  if (drawn && band.size() < rowBytes * kBandRows) band.resize(rowBytes * kBandRows);
  for (int top = 0; drawn && top < height; top += kBandRows) {
    const int rows = std::min(kBandRows, height - top);
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(band.data(), CAIRO_FORMAT_ARGB32, width, rows, static_cast<int>(rowBytes));
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, 0, -top);
    cairo_scale(cr, double(width) / image.pixelWidth(), double(height) / image.pixelHeight());
    cairo_set_source_surface(cr, image.surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    const size_t length = rowBytes * size_t(rows);
    for (size_t done = 0; drawn && done < length;) {
      const ssize_t n = ::pwrite(fd, band.data() + done, length - done, static_cast<off_t>(rowBytes * top + done));
      if (n < 0 && errno == EINTR) continue;
      drawn = n > 0;
      if (drawn) done += size_t(n);
    }
  }
  if (!drawn || ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends the update in requests within the worker's bounds (its bytes and
// the descriptors one request carries); the worker lays it out and answers
// once, after the last. Each picture is copied and let go in turn.
bool sendUpdate(const workerpool::Worker& worker, PageSession::Update& update) {
  // Room for the rest of a request beside what is counted.
  constexpr uint64_t kPartBytes = workerwire::kMaxRequestBytes / 2;
  size_t image = 0, style = 0;
  bool first = true;
  for (;;) {
    pagerender::UpdateRequest part;
    if (first) {
      part.size = update.size;
      part.regionTop = update.regionTop;
      first = false;
    }
    std::vector<int> descriptors;
    uint64_t bytes = 0;
    for (; image < update.images.size() && descriptors.size() < workerwire::kMaxRequestDescriptors &&
           bytes + update.images[image].url.size() < kPartBytes;
         ++image) {
      auto& picture = update.images[image];
      pagerender::ImageData data;
      data.url = std::move(picture.url);
      bytes += data.url.size() + 32;
      int fd = -1;
      if (picture.image && picture.image->size().width > 0 && picture.width > 0 && picture.height > 0 &&
          picture.width <= pagerender::kMaxPictureSide && picture.height <= pagerender::kMaxPictureSide)
        fd = pictureMemory(*picture.image, picture.width, picture.height);
      if (fd >= 0) {
        data.width = picture.width;
        data.height = picture.height;
        data.scale = picture.width / picture.image->size().width;
        descriptors.push_back(fd);
      }
      picture.image.reset();
      part.images.push_back(std::move(data));
    }
    for (; style < update.styles.size() && bytes + update.styles[style].second.size() < kPartBytes; ++style) {
      bytes += update.styles[style].second.size() + 16;
      part.styles.push_back(std::move(update.styles[style]));
    }
    if (image == update.images.size() && style < update.styles.size() && part.styles.empty()) {
      // No request holds this style: the element keeps the one it had.
      std::fprintf(stderr, "kit: an inline style of %zu bytes is too long for the page worker\n",
                   update.styles[style].second.size());
      ++style;
    }
    part.more = image < update.images.size() || style < update.styles.size();
    bool sent = workerpool::sendWithDescriptors(
        worker.fd, workerwire::request(workerwire::kUpdate, pagerender::encodeUpdate(part)), descriptors);
    for (int fd : descriptors) ::close(fd);
    if (!sent) return false;
    if (!part.more) return true;
  }
}

using End = PageSession::End;

// Waits for the frame the worker owes, for as long as it makes progress
// and stays within its CPU time.
End awaitFrame(const workerpool::Worker& worker, double cpuBudget, double stallSeconds, PageSession::Frame& frame) {
  const auto check = std::chrono::milliseconds(250);
  const auto stall = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(stallSeconds));
  const double start = workerpool::cpuSeconds(worker.pid);
  double used = start;
  auto progressed = Clock::now();
  bool overBudget = false;
  auto patience = [&](Clock::time_point& deadline) {
    auto now = Clock::now();
    double cpu = workerpool::cpuSeconds(worker.pid);
    if (cpu > used) {
      used = cpu;
      progressed = now;
    }
    if (start >= 0 && used - start > cpuBudget + kCpuSlackSeconds) {
      overBudget = true;
      return false;
    }
    if (now - progressed >= stall) return false;
    deadline = std::min(now + check, progressed + stall);
    return true;
  };
  std::string message;
  int bitmapFd = -1;
  auto first = std::min(Clock::now() + check, progressed + stall);
  switch (workerpool::readFrame(worker.fd, first, kMaxFrameBytes, message, &bitmapFd, patience)) {
    case workerpool::Outcome::Answered:
      return PageSession::takeFrame(message, bitmapFd, frame) ? End::None : End::Garbage;
    case workerpool::Outcome::TooLong:
      if (bitmapFd >= 0) ::close(bitmapFd);
      return End::Garbage;
    case workerpool::Outcome::TimedOut:
      if (bitmapFd >= 0) ::close(bitmapFd);
      return overBudget ? End::TooLarge : End::Stalled;
    case workerpool::Outcome::Ended: break;
  }
  if (bitmapFd >= 0) ::close(bitmapFd);
  return End::Died;
}

// Waits for the next update (none once the session is closed). A worker
// owes nothing meanwhile: one that sends anything or ends is done with at
// once.
End awaitUpdate(PageSession::Shared& shared, const workerpool::Worker& worker, PageSession::Update& update, bool& got,
                uint64_t& answering) {
  for (;;) {
    {
      std::lock_guard lock(shared.mutex);
      if (shared.closed) return End::None;
      if (shared.pending) {
        update = std::move(*shared.pending);
        got = true;
        shared.pending.reset();
        answering = shared.asked;
        return End::None;
      }
    }
    struct pollfd p[2] = {{worker.fd, POLLIN, 0}, {shared.wakeFd, POLLIN, 0}};
    int n = ::poll(p, 2, shared.wakeFd >= 0 ? -1 : 100);
    if (n < 0 && errno != EINTR) return End::Died;
    if (n > 0 && p[0].revents) {
      char c = 0;
      return ::recv(worker.fd, &c, 1, MSG_DONTWAIT | MSG_PEEK) > 0 ? End::Garbage : End::Died;
    }
    // Emptied only to wait again; the pending update is read under the lock.
    uint64_t count = 0;
    if (n > 0 && (p[1].revents & POLLIN)) {
      [[maybe_unused]] const ssize_t emptied = ::read(shared.wakeFd, &count, sizeof count);
    }
  }
}

void run(std::shared_ptr<PageSession::Shared> shared, pagerender::OpenRequest request, double stallSeconds) {
  KS_ASSERT_OFF_MAIN_QUEUE();
  std::string open = workerwire::request(workerwire::kPage, pagerender::encodeOpen(request));
  request = {};
  auto post = [&shared](std::optional<PageSession::Frame> frame, End end) {
    uint64_t answers = frame ? frame->answers : 0;
    RunLoop::main().post([shared, frame = std::move(frame), end]() mutable {
      PageSession::Shared* s = shared.get();
      PageSession::Answer answer;
      {
        std::lock_guard lock(s->mutex);
        if (s->closed) return;
        answer = s->answer;
      }
      if (answer) answer(std::move(frame), end);
    });
    // Queued before it is no longer awaited.
    std::lock_guard lock(shared->mutex);
    if (end != End::None || answers >= shared->asked) shared->settle();
  };
  auto worker = workerpool::takeAndSend(workerpool::Use::Page, open);
  open.clear();
  open.shrink_to_fit();
  if (!worker) {
    post(std::nullopt, End::Died);
    --live;
    return;
  }
  {
    std::lock_guard lock(shared->mutex);
    shared->pid = worker->pid;
    if (shared->closed) ::kill(worker->pid, SIGKILL);
  }
  // The next page finds a worker waiting.
  workerpool::replenishInBackground();
  double budget = pagerender::kPageCpuSeconds;
  uint64_t answering = 0;
  End end = End::None;
  for (;;) {
    PageSession::Frame frame;
    frame.answers = answering;
    if ((end = awaitFrame(*worker, budget, stallSeconds, frame)) != End::None) break;
    post(std::move(frame), End::None);
    // Not an optional: GCC 12 takes a disengaged one's members for
    // uninitialised on the way out (-Wmaybe-uninitialized when optimised).
    PageSession::Update update;
    bool got = false;
    if ((end = awaitUpdate(*shared, *worker, update, got, answering)) != End::None || !got) break;
    bool sent = sendUpdate(*worker, update);
    update = {};
    if (!sent) {
      end = End::Died;
      break;
    }
    budget = pagerender::kUpdateCpuSeconds;
  }
  {
    std::lock_guard lock(shared->mutex);
    shared->pid = 0;
  }
  // Reaped at once; one that ended at its CPU limit had too much to do.
  int status = workerpool::end(*worker, true);
  if (end == End::Died && WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) end = End::TooLarge;
  if (end != End::None) post(std::nullopt, end);
  {
    std::lock_guard lock(shared->mutex);
    shared->settle();
  }
  --live;
}

}  // namespace

PageSession::PageSession(pagerender::OpenRequest request, Answer answer) : shared_(std::make_shared<Shared>()) {
  shared_->answer = std::move(answer);
  shared_->await();
  ++live;
  // Encoded on the session's thread: the main thread only hands the bytes
  // over. Detached, it may outlive the program's objects at exit, so it is
  // handed all it needs and uses only what lives as long as the process.
  std::thread(run, shared_, std::move(request), stallLimit.load()).detach();
}

PageSession::~PageSession() {
  std::lock_guard lock(shared_->mutex);
  shared_->closed = true;
  shared_->answer = nullptr;
  shared_->settle();
  // Killed at once: the thread reaps it.
  if (shared_->pid > 0) ::kill(shared_->pid, SIGKILL);
  shared_->wake();
}

uint64_t PageSession::update(Update update) {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->pending) shared_->pending.emplace();
  Update& p = *shared_->pending;
  if (update.size) p.size = update.size;
  if (update.regionTop) p.regionTop = update.regionTop;
  for (auto& image : update.images) p.images.push_back(std::move(image));
  for (auto& style : update.styles) p.styles.push_back(std::move(style));
  if (!shared_->closed) shared_->await();
  shared_->wake();
  return ++shared_->asked;
}

void PageSession::setStallLimitForTesting(double seconds) { stallLimit = seconds; }

bool PageSession::takeFrame(std::string_view message, int bitmapFd, Frame& frame) {
  bool whole = pagerender::decodeFrame(message, frame.info);
  if (whole && frame.info.pixelWidth > 0) {
    size_t bytes = size_t(frame.info.pixelWidth) * 4 * size_t(frame.info.pixelHeight);
    // Mapped only when it holds every pixel and cannot shrink under the
    // mapping (a read past its end would be a SIGBUS).
    struct stat st = {};
    int seals = bitmapFd < 0 ? -1 : ::fcntl(bitmapFd, F_GET_SEALS);
    whole = seals >= 0 && (seals & F_SEAL_SHRINK) && ::fstat(bitmapFd, &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_size >= 0 && uint64_t(st.st_size) >= bytes;
    // Read-only and private: the application never writes into the
    // worker's pixels. Faulted in here, not while the main thread draws.
    void* data = whole ? ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_POPULATE, bitmapFd, 0) : MAP_FAILED;
    whole = data != MAP_FAILED;
    if (whole) frame.bitmap = std::make_shared<PageBitmap>(data, bytes, frame.info.pixelWidth, frame.info.pixelHeight);
  }
  if (bitmapFd >= 0) ::close(bitmapFd);
  return whole;
}

size_t PageSession::liveCount() { return live.load(); }

}  // namespace kit
