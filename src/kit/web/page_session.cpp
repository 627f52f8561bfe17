#include "kit/web/page_session.h"

#include <cairo.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "kit/runtime/run_loop.h"
#include "kit/web/worker_pool.h"

namespace kit {

namespace {

std::atomic<size_t> live{0};
std::atomic<double> firstFrameLimit{PageSession::kFirstFrameSeconds};
std::atomic<double> updateLimit{PageSession::kUpdateSeconds};

// What a frame message may hold besides the bitmap (links, copy).
constexpr uint64_t kMaxFrameBytes = 256u << 20;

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
  std::condition_variable wake;
  bool closed = false;
  std::optional<Update> pending;
  uint64_t asked = 0;  // numbers updates
  pid_t pid = 0;
  Answer answer;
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

Clock::time_point after(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// An image's pixels as the worker takes them (ARGB32 rows without padding).
pagerender::ImageData pixelsOf(const std::string& url, const ImagePtr& image) {
  pagerender::ImageData data;
  data.url = url;
  if (!image || !image->surface()) return data;
  int w = image->pixelWidth(), h = image->pixelHeight();
  if (w <= 0 || h <= 0 || w > (1 << 15) || h > (1 << 15)) return data;
  cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(copy);
  cairo_set_source_surface(cr, image->surface(), 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(copy);
  if (cairo_surface_status(copy) == CAIRO_STATUS_SUCCESS) {
    const unsigned char* from = cairo_image_surface_get_data(copy);
    int stride = cairo_image_surface_get_stride(copy);
    data.pixels.resize(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
      std::memcpy(data.pixels.data() + size_t(y) * w * 4, from + size_t(y) * stride, size_t(w) * 4);
    data.width = w;
    data.height = h;
    data.scale = image->scale();
  }
  cairo_surface_destroy(copy);
  return data;
}

// Reads one frame and maps its bitmap.
workerpool::Outcome readPageFrame(int fd, Clock::time_point deadline, PageSession::Frame& frame) {
  std::string message;
  int bitmapFd = -1;
  auto outcome = workerpool::readFrame(fd, deadline, kMaxFrameBytes, message, &bitmapFd);
  if (outcome == workerpool::Outcome::Answered && !pagerender::decodeFrame(message, frame.info))
    outcome = workerpool::Outcome::Ended;
  if (outcome == workerpool::Outcome::Answered && frame.info.pixelWidth > 0) {
    size_t bytes = size_t(frame.info.pixelWidth) * 4 * size_t(frame.info.pixelHeight);
    // Private: the application never writes into the worker's pixels.
    void* data = bitmapFd < 0 ? MAP_FAILED : ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE, bitmapFd, 0);
    if (data == MAP_FAILED) outcome = workerpool::Outcome::Ended;
    else frame.bitmap = std::make_shared<PageBitmap>(data, bytes, frame.info.pixelWidth, frame.info.pixelHeight);
  }
  if (bitmapFd >= 0) ::close(bitmapFd);
  return outcome;
}

void run(std::shared_ptr<PageSession::Shared> shared, pagerender::OpenRequest request, double firstSeconds,
         double updateSeconds) {
  std::string open = scriptwire::frame('P' + pagerender::encodeOpen(request));
  request = {};
  using workerpool::Outcome;
  auto post = [&shared](std::optional<PageSession::Frame> frame, PageSession::End end) {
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
    if (end != PageSession::End::None || answers >= shared->asked) shared->settle();
  };
  auto worker = workerpool::takeAndSend(workerpool::Use::Page, open);
  open.clear();
  open.shrink_to_fit();
  if (!worker) {
    post(std::nullopt, PageSession::End::Failed);
    --live;
    return;
  }
  {
    std::lock_guard lock(shared->mutex);
    shared->pid = worker->pid;
    if (shared->closed) ::kill(worker->pid, SIGKILL);
  }
  // The next page finds a worker waiting.
  std::thread([] { workerpool::replenish(); }).detach();
  double seconds = firstSeconds;
  uint64_t answering = 0;
  for (;;) {
    PageSession::Frame frame;
    frame.answers = answering;
    Outcome outcome = readPageFrame(worker->fd, after(seconds), frame);
    if (outcome != Outcome::Answered) {
      post(std::nullopt, outcome == Outcome::TimedOut ? PageSession::End::TimedOut : PageSession::End::Failed);
      break;
    }
    post(std::move(frame), PageSession::End::None);
    // Not an optional: GCC 12 takes a disengaged one's members for
    // uninitialised on the way out (-Wmaybe-uninitialized at -O2).
    PageSession::Update update;
    {
      std::unique_lock lock(shared->mutex);
      shared->wake.wait(lock, [&] { return shared->closed || shared->pending; });
      if (shared->closed) break;
      update = std::move(*shared->pending);
      shared->pending.reset();
      answering = shared->asked;
    }
    pagerender::UpdateRequest request;
    request.size = update.size;
    request.regionTop = update.regionTop;
    request.styles = std::move(update.styles);
    for (const auto& [url, image] : update.images) request.images.push_back(pixelsOf(url, image));
    update = {};
    if (!workerpool::sendAll(worker->fd, scriptwire::frame('U' + pagerender::encodeUpdate(request)))) {
      post(std::nullopt, PageSession::End::Failed);
      break;
    }
    seconds = updateSeconds;
  }
  {
    std::lock_guard lock(shared->mutex);
    shared->pid = 0;
    shared->settle();
  }
  workerpool::end(*worker, true);
  --live;
}

}  // namespace

PageSession::PageSession(pagerender::OpenRequest request, Answer answer, bool ownPage)
    : shared_(std::make_shared<Shared>()) {
  shared_->answer = std::move(answer);
  shared_->await();
  ++live;
  // Encoded on the session's thread: the main thread only hands the bytes over.
  double first = ownPage ? kFirstFrameSeconds : firstFrameLimit.load();
  double update = ownPage ? kUpdateSeconds : updateLimit.load();
  std::thread(run, shared_, std::move(request), first, update).detach();
}

PageSession::~PageSession() {
  std::lock_guard lock(shared_->mutex);
  shared_->closed = true;
  shared_->answer = nullptr;
  shared_->settle();
  // Killed at once: the thread reaps it.
  if (shared_->pid > 0) ::kill(shared_->pid, SIGKILL);
  shared_->wake.notify_all();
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
  shared_->wake.notify_all();
  return ++shared_->asked;
}

void PageSession::setTimeLimitsForTesting(double firstFrame, double update) {
  firstFrameLimit = firstFrame;
  updateLimit = update;
}

size_t PageSession::liveCount() { return live.load(); }

}  // namespace kit
