#pragma once
// A server's page held by a page worker process, as the web view sees it:
// requests go to the worker from a thread of the session's own, and every
// frame the worker paints comes back on the main queue, decoded and mapped,
// so the main thread only composites, scrolls and hit-tests links.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/graphics/image.h"
#include "kit/web/render/page_render.h"

typedef struct _cairo_surface cairo_surface_t;

namespace kit {

// A painted region in shared memory, unmapped with its last owner.
class PageBitmap {
 public:
  PageBitmap(void* data, size_t bytes, int width, int height);
  ~PageBitmap();
  PageBitmap(const PageBitmap&) = delete;
  PageBitmap& operator=(const PageBitmap&) = delete;
  cairo_surface_t* surface() const { return surface_; }

 private:
  void* data_;
  size_t bytes_;
  cairo_surface_t* surface_;
};

class PageSession {
 public:
  // Wall time to the first painted frame, and for each update after.
  static constexpr double kFirstFrameSeconds = 2;
  static constexpr double kUpdateSeconds = 2;

  struct Frame {
    pagerender::FrameInfo info;
    std::shared_ptr<PageBitmap> bitmap;
    // The last update this frame shows (0: only the page as opened).
    uint64_t answers = 0;
  };
  enum class End { None, TimedOut, Failed };
  // On the main queue: a frame, or how the session ended (no frame then).
  using Answer = std::function<void(std::optional<Frame> frame, End end)>;

  // The application's own page (the error page) keeps the usual time
  // limits whatever the test hook set.
  PageSession(pagerender::OpenRequest request, Answer answer, bool ownPage = false);
  // Ends the worker (no answer follows).
  ~PageSession();
  PageSession(const PageSession&) = delete;
  PageSession& operator=(const PageSession&) = delete;

  // What changed since the last request; everything asked for while the
  // worker is busy goes in one request (one layout).
  struct Update {
    std::optional<std::pair<double, double>> size;
    std::optional<double> regionTop;
    std::vector<std::pair<std::string, ImagePtr>> images;
    std::vector<std::pair<size_t, std::string>> styles;
  };
  // Answers the update's number, which the frame showing it carries.
  uint64_t update(Update update);

  // Test hook: other wall-time limits for sessions opened from now on.
  static void setTimeLimitsForTesting(double firstFrame, double update);

  // Sessions whose worker thread has not ended yet.
  static size_t liveCount();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace kit
