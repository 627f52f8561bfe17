#pragma once
// A page held by a page worker process, as the web view sees it: requests
// go to the worker from a thread of the session's own, and every frame the
// worker paints comes back on the main queue, checked, decoded and mapped,
// so the main thread only composites, scrolls and hit-tests links. Nothing
// the worker sends is trusted: a frame that is not whole, or whose bitmap
// is not all there, ends the session as the worker's garbage.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
  // How long a worker may go without using any CPU time while a frame is
  // owed (stopped, or starved by the machine) before it is given up. How
  // much CPU time a page may take is the worker's limit
  // (pagerender::kPageCpuSeconds), checked here too.
  static constexpr double kStallSeconds = 10;

  struct Frame {
    pagerender::FrameInfo info;
    std::shared_ptr<PageBitmap> bitmap;
    // The last update this frame shows (0: only the page as opened).
    uint64_t answers = 0;
  };
  // Why a session ended: the page needs more CPU time than it may have;
  // the worker went on without progress; it ended (or could not start);
  // it sent what is not a frame.
  enum class End { None, TooLarge, Stalled, Died, Garbage };
  // On the main queue: a frame, or how the session ended (no frame then).
  using Answer = std::function<void(std::optional<Frame> frame, End end)>;

  PageSession(pagerender::OpenRequest request, Answer answer);
  // Ends the worker (no answer follows).
  ~PageSession();
  PageSession(const PageSession&) = delete;
  PageSession& operator=(const PageSession&) = delete;

  // A remote picture for the page, sent at width x height pixels (scaled
  // down on the session's thread when the image is larger, then copied once
  // into shared memory the worker maps; the image is let go once sent).
  struct Picture {
    std::string url;
    ImagePtr image;  // nullptr: it failed, the placeholder stays
    int width = 0, height = 0;
  };
  // What changed since the last request; everything asked for while the
  // worker is busy goes in one update (one layout), sent in as many
  // requests as the worker's bounds ask.
  struct Update {
    std::optional<std::pair<double, double>> size;
    std::optional<double> regionTop;
    std::vector<Picture> images;
    std::vector<std::pair<size_t, std::string>> styles;
  };
  // Answers the update's number, which the frame showing it carries.
  uint64_t update(Update update);

  // Test hook: another stall bound for sessions opened from now on.
  static void setStallLimitForTesting(double seconds);

  // One frame as a worker sent it, and the memfd that came with it (taken,
  // closed here): false unless it decodes whole and its bitmap's memfd is
  // sealed against shrinking and holds every pixel the frame describes.
  static bool takeFrame(std::string_view message, int bitmapFd, Frame& frame);

  // Sessions whose worker thread has not ended yet.
  static size_t liveCount();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace kit
