#pragma once
// A server's page in the page worker process: parsed, styled, laid out and
// painted there; the application gets back a painted bitmap (in shared
// memory), the links' rectangles, the page's size and title, and the copy
// its scripts run over. Also the wire format between the two.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/graphics/image.h"
#include "kit/web/render/page_limits.h"
#include "kit/web/script/script_document.h"

namespace kit::pagerender {

// Bytes of one painted bitmap; a longer page is painted a region at a time
// around what the member looks at.
inline constexpr size_t kMaxBitmapBytes = 24u << 20;
// Pixels a point a page is painted at.
inline constexpr double kMinDeviceScale = 0.5, kMaxDeviceScale = 4;
// Page pixels and view points a page, a link or a region may measure.
inline constexpr double kMaxExtent = 1e8;
// Link boxes a frame may carry: no more than the boxes a page may lay out
// (each box of a link holds one at least), so every link of a page shown
// can be tapped.
inline constexpr size_t kMaxLinks = pagelimits::kMaxBoxes;
// CPU time the worker may take for a page to its first frame, and for each
// update after; past it the page is too large to show.
inline constexpr double kPageCpuSeconds = 4;
inline constexpr double kUpdateCpuSeconds = 2;
// Bytes of decoded pictures one page holds in its worker; pictures past it
// keep their placeholder.
inline constexpr size_t kMaxPictureBytes = 128u << 20;
// Pixels of a picture's side the worker takes.
inline constexpr int kMaxPictureSide = 1 << 15;

struct OpenRequest {
  std::string html, base, fileRoot;
  double width = 0, height = 0;  // the view, in points
  double deviceScale = 2;        // pixels a point
  bool fitWidth = false;
};

// A remote picture as the page takes it. Over the wire its pixels (cairo
// ARGB32, rows of 4 * width bytes) are a sealed memfd sent with the request
// (the request's descriptors, in the order of its pictures); in the worker
// `image` maps it.
struct ImageData {
  std::string url;
  int width = 0, height = 0;  // pixels; 0: the picture failed (its placeholder stays)
  double scale = 1;           // pixels a page pixel
  ImagePtr image;
};

struct UpdateRequest {
  std::optional<std::pair<double, double>> size;  // a new view size
  std::optional<double> regionTop;                // paint from here (view points)
  std::vector<ImageData> images;
  std::vector<std::pair<size_t, std::string>> styles;
  // More parts of this update follow: taken, and laid out and answered
  // with the last.
  bool more = false;
};

// A remote picture the page asks for, and the most pixels it is shown at
// (its box as laid out, at the page's scale and the screen's; a picture
// whose box waits for its size is bounded by the painted width).
struct WantedImage {
  std::string url;
  int maxWidth = 0, maxHeight = 0;
  bool operator==(const WantedImage&) const = default;
};

// The pixel size a picture of w x h is sent at within the bound: scaled
// down to fit, its aspect kept, never up.
std::pair<int, int> fittedPictureSize(int width, int height, int maxWidth, int maxHeight);

struct Link {
  double x = 0, y = 0, width = 0, height = 0;  // page pixels
  std::string href;
};

using pagelimits::Refusal;

struct FrameInfo {
  Refusal refusal = Refusal::None;
  std::string title;
  int layoutWidth = 0;
  double documentWidth = 0, documentHeight = 0;  // page pixels
  double scale = 1;                              // view points a page pixel
  double contentWidth = 0, contentHeight = 0;    // view points
  // The painted region (view points) and its bitmap's pixels.
  double regionTop = 0, regionHeight = 0;
  int pixelWidth = 0, pixelHeight = 0;
  std::vector<Link> links;
  // Remote images the page asks for (each once).
  std::vector<WantedImage> wantedImages;
  size_t layouts = 0;
  // The copy page scripts run over (the first frame and after style changes).
  std::optional<ScriptDocument> copy;
};

std::string encodeOpen(const OpenRequest& r);
bool decodeOpen(std::string_view in, OpenRequest& r);
// The pictures' pixels are not in the bytes: they go as descriptors.
std::string encodeUpdate(const UpdateRequest& r);
// Maps each picture's memfd (taken from `descriptors`, in order; all are
// closed): false unless there is one for each picture, sealed against
// shrinking and holding all its pixels.
bool decodeUpdate(std::string_view in, std::vector<int>& descriptors, UpdateRequest& r);
std::string encodeFrame(const FrameInfo& f);
bool decodeFrame(std::string_view in, FrameInfo& f);

// The page in the worker.
class Page {
 public:
  explicit Page(const OpenRequest& request);
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // Takes images and styles, lays out again once if anything changed, and
  // moves the painted region.
  void update(const UpdateRequest& request);
  // What the application is told; the bitmap is painted into `pixels` (of
  // pixelWidth * 4 * pixelHeight bytes), which `allocate` gives.
  FrameInfo frame(const std::function<unsigned char*(size_t bytes)>& allocate);

 private:
  struct State;
  static void askAgainWhereGrown(State& s, std::vector<WantedImage>& wanted, double dev, int paintedWidth,
                                 int viewWidth);
  std::unique_ptr<State> state_;
  void layout();
};

}  // namespace kit::pagerender
