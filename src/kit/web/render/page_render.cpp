/*
 * Turns web page requests into bytes and back, and lays out and paints the page in the worker.
 * Each encoder writes its fields in the order the matching decoder reads them, so the two change
 * together; the decoders check ranges and refuse leftover bytes. A Page is built from an open
 * request and laid out at once, then takes updates and gives frames. Layout fixes the scale and
 * content size that painting, picture sizes and the canvas rest on. What changes between frames,
 * such as wanted pictures, the region's top and whether the script copy is stale, waits in the
 * state until the next frame.
 */
#include "kit/web/render/page_render.h"

#include <cairo.h>
#include <fcntl.h>
#include <litehtml.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "kit/graphics/image.h"
#include "kit/web/render/html_container.h"
#include "kit/web/render/page_document.h"
#include "kit/web/render/page_script.h"
#include "kit/web/script/worker_wire.h"

namespace kit::pagerender {

namespace {

using workerwire::Reader;
using workerwire::Writer;

// Whether a frame may name this refusal.
bool known(Refusal refusal) {
  switch (refusal) {
    case Refusal::None:
    case Refusal::TooDeep:
    case Refusal::TooLarge: return true;
  }
  // A number from the wire may match no enumerator. The enum's underlying type is fixed, so
  // holding such a value is well defined, and it falls through to here.
  return false;
}

// A picture's pixels in a memfd, mapped for as long as its surface lives.
ImagePtr mappedPicture(int fd, int width, int height, double scale) {
  // Widened before multiplying: at the largest sides, 32768 * 4 * 32768 is 4 GiB, which an int
  // can't hold.
  const size_t bytes = size_t(width) * 4 * size_t(height);
  struct stat st = {};
  // The seal is checked before the size. Seals can't be taken off, so the size read afterwards can
  // no longer shrink; without that, a file cut short later would raise SIGBUS when cairo reads the
  // mapping.
  int seals = ::fcntl(fd, F_GET_SEALS);
  if (seals < 0 || !(seals & F_SEAL_SHRINK) || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      uint64_t(st.st_size) < bytes)
    return nullptr;
  // Private: cairo may take the pixels as writable, the sender's stay as sent.
  void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) return nullptr;
  // The surface borrows the mapped pixels and does not copy them, so the mapping must outlive it.
  // On failure cairo returns a surface in an error state rather than null, hence the status check
  // below.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(data), CAIRO_FORMAT_ARGB32,
                                                                 width, height, width * 4);
  // Cairo tells user data apart by the address of the key, so the key is static and its content
  // does not matter.
  static cairo_user_data_key_t key;
  struct Mapping {
    void* data;
    size_t bytes;
  };
  auto* mapping = new Mapping{data, bytes};
  // Once the user data is attached, destroying the last reference to the surface unmaps the
  // pixels. If either step fails the callback is not in place, so the mapping and its record are
  // released by hand, after the surface that points into them.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(surface, &key, mapping, [](void* m) {
        auto* mapped = static_cast<Mapping*>(m);
        ::munmap(mapped->data, mapped->bytes);
        delete mapped;
      }) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    ::munmap(data, bytes);
    delete mapping;
    return nullptr;
  }
  return std::make_shared<Image>(surface, scale);
}

}  // namespace

// One factor for both sides keeps the aspect, and the 1.0 in the minimum prevents enlarging. 4000
// x 1000 within 1000 x 500 gives the factor 0.25, so 1000 x 250. A side that rounds to nothing
// stays 1, as 3000 x 2 within 300 x 300 becomes 300 x 1, and a bound below 1 counts as 1. Only a
// picture without a size gives 0 x 0.
std::pair<int, int> fittedPictureSize(int width, int height, int maxWidth, int maxHeight) {
  if (width <= 0 || height <= 0) return {0, 0};
  double f = std::min({1.0, double(std::max(maxWidth, 1)) / width, double(std::max(maxHeight, 1)) / height});
  return {std::max(1, int(std::lround(width * f))), std::max(1, int(std::lround(height * f)))};
}

namespace {

void putStyles(Writer& w, const std::vector<std::pair<size_t, std::string>>& styles) {
  w.number(styles.size());
  for (const auto& [index, style] : styles) {
    w.number(index);
    w.text(style);
  }
}

bool getStyles(Reader& r, std::vector<std::pair<size_t, std::string>>& styles) {
  size_t n = 0;
  // The list grows only after the reader has accepted the count.
  if (!r.count(n, 16)) return false;
  styles.resize(n);
  for (auto& [index, style] : styles) {
    uint64_t i = 0;
    if (!r.number(i) || !r.text(style)) return false;
    index = static_cast<size_t>(i);
  }
  return true;
}

}  // namespace

std::string encodeOpen(const OpenRequest& r) {
  Writer w;
  w.text(r.html);
  w.text(r.base);
  w.text(r.fileRoot);
  w.real(r.width);
  w.real(r.height);
  w.real(r.deviceScale);
  w.number(r.fitWidth);
  // Moved explicitly: a member of a local is not moved by a plain return, so the whole buffer
  // would be copied.
  return std::move(w.out);
}

bool decodeOpen(std::string_view in, OpenRequest& r) {
  Reader rd(in);
  uint64_t fit = 0;
  // The chain stops at the first field that fails, leaving the earlier ones filled, so the request
  // is usable only on true. The comma makes the last operand true even when fitWidth is set to
  // false.
  return rd.text(r.html) && rd.text(r.base) && rd.text(r.fileRoot) && rd.real(r.width) && rd.real(r.height) &&
         rd.real(r.deviceScale) && rd.number(fit) && rd.done() && (r.fitWidth = fit != 0, true);
}

std::string encodeUpdate(const UpdateRequest& r) {
  Writer w;
  // An optional value is preceded by a number telling whether it is there; the decoder reads the
  // value only after a nonzero one.
  w.number(r.size.has_value());
  if (r.size) {
    w.real(r.size->first);
    w.real(r.size->second);
  }
  w.number(r.regionTop.has_value());
  if (r.regionTop) w.real(*r.regionTop);
  w.number(r.images.size());
  for (const auto& image : r.images) {
    w.text(image.url);
    w.number(static_cast<uint64_t>(image.width));
    w.number(static_cast<uint64_t>(image.height));
    w.real(image.scale);
  }
  putStyles(w, r.styles);
  w.number(r.more);
  return std::move(w.out);
}

// Failures are gathered in `whole` instead of returned at once, so every path reaches the loop
// that closes the descriptors. On false the request may be partly filled.
bool decodeUpdate(std::string_view in, std::vector<int>& descriptors, UpdateRequest& r) {
  Reader rd(in);
  uint64_t has = 0, more = 0;
  size_t n = 0, taken = 0;
  bool whole = rd.number(has);
  if (whole && has) {
    double w = 0, h = 0;
    whole = rd.real(w) && rd.real(h);
    r.size = std::make_pair(w, h);
  }
  whole = whole && rd.number(has);
  if (whole && has) {
    double top = 0;
    whole = rd.real(top);
    r.regionTop = top;
  }
  whole = whole && rd.count(n, 32);
  if (whole) r.images.resize(n);
  for (auto& image : r.images) {
    uint64_t w = 0, h = 0;
    if (!(whole = rd.text(image.url) && rd.number(w) && rd.number(h) && rd.real(image.scale))) break;
    // Both sides are zero or neither is. The bound comes before the casts to int, and the scale
    // test also turns away NaN, since it compares false.
    if (!(whole = w <= kMaxPictureSide && h <= kMaxPictureSide && (w == 0) == (h == 0) && image.scale > 0)) break;
    image.width = static_cast<int>(w);
    image.height = static_cast<int>(h);
    // A failed picture has no descriptor: pictures of 100 x 50, 0 x 0 and 20 x 20 come with two,
    // and the third picture takes the second.
    if (w == 0) continue;
    if (!(whole = taken < descriptors.size())) break;
    image.image = mappedPicture(descriptors[taken++], image.width, image.height, image.scale);
    if (!(whole = image.image != nullptr)) break;
  }
  // A descriptor left over is as wrong as a missing one, since the pairing of pictures and pixels
  // rests on order alone.
  whole = whole && getStyles(rd, r.styles) && rd.number(more) && rd.done() && taken == descriptors.size();
  r.more = more != 0;
  // Closing a descriptor leaves its mapping in place, so the pictures keep their pixels. The list
  // is emptied so that the caller doesn't close the same numbers again.
  for (int fd : descriptors) ::close(fd);
  descriptors.clear();
  return whole;
}

std::string encodeFrame(const FrameInfo& f) {
  Writer w;
  w.number(static_cast<uint64_t>(f.refusal));
  w.text(f.title);
  w.number(static_cast<uint64_t>(f.layoutWidth));
  // The order is the one in which decodeFrame fills its list of pointers; all seven are plain
  // doubles, so a swap would go unnoticed by the types.
  for (double d :
       {f.documentWidth, f.documentHeight, f.scale, f.contentWidth, f.contentHeight, f.regionTop, f.regionHeight})
    w.real(d);
  w.number(static_cast<uint64_t>(f.pixelWidth));
  w.number(static_cast<uint64_t>(f.pixelHeight));
  w.number(f.links.size());
  for (const auto& l : f.links) {
    for (double d : {l.x, l.y, l.width, l.height}) w.real(d);
    w.text(l.href);
  }
  w.number(f.wantedImages.size());
  for (const auto& wanted : f.wantedImages) {
    w.text(wanted.url);
    w.number(static_cast<uint64_t>(wanted.maxWidth));
    w.number(static_cast<uint64_t>(wanted.maxHeight));
  }
  w.number(f.layouts);
  w.number(f.copy.has_value());
  // The copy travels as a script request with no time and no source, nested as one text;
  // decodeFrame reads those two and drops them.
  if (f.copy) w.text(scriptwire::encodeRequest(0, {}, *f.copy));
  return std::move(w.out);
}

bool decodeFrame(std::string_view in, FrameInfo& f) {
  Reader rd(in);
  uint64_t refusal = 0, layoutWidth = 0, pw = 0, ph = 0, layouts = 0, hasCopy = 0;
  // The range is checked before the cast to the one-byte enum: 256 would otherwise wrap to 0 and
  // pass as None.
  if (!rd.number(refusal) || refusal > UINT8_MAX || !known(static_cast<Refusal>(refusal)) || !rd.text(f.title) ||
      !rd.number(layoutWidth))
    return false;
  f.refusal = static_cast<Refusal>(refusal);
  // Capped rather than refused, so that the cast to int can't overflow.
  f.layoutWidth = static_cast<int>(std::min<uint64_t>(layoutWidth, 1u << 20));
  for (double* d : {&f.documentWidth, &f.documentHeight, &f.scale, &f.contentWidth, &f.contentHeight, &f.regionTop,
                    &f.regionHeight})
    if (!rd.real(*d)) return false;
  // Sizes and places within what a page can be; a painted region as tall
  // as its bitmap at a pixel density the worker paints at.
  auto extent = [](double d) { return d >= 0 && d <= kMaxExtent; };
  for (double d : {f.documentWidth, f.documentHeight, f.contentWidth, f.contentHeight, f.regionTop, f.regionHeight})
    if (!extent(d)) return false;
  // layout() only ever shrinks a page, so its scale is at most 1. Written as a negation so that
  // NaN fails too.
  if (!(f.scale > 0 && f.scale <= 1)) return false;
  // The width bound is what frame() can reach: 8192 points at 4 pixels each make 32768. With both
  // bounds, the product below stays within 64 bits.
  if (!rd.number(pw) || !rd.number(ph) || pw > 1u << 15 || ph > 1u << 24) return false;
  if (pw * ph * 4 > kMaxBitmapBytes || (pw == 0) != (ph == 0)) return false;
  // A pixel of slack allows for rounding: a region 1000 points tall may have from 499 to 4001
  // rows. A frame without a bitmap has no rows and skips this.
  if (ph > 0 && !(ph >= f.regionHeight * kMinDeviceScale - 1 && ph <= f.regionHeight * kMaxDeviceScale + 1))
    return false;
  f.pixelWidth = static_cast<int>(pw);
  f.pixelHeight = static_cast<int>(ph);
  size_t n = 0;
  if (!rd.count(n, 40) || n > kMaxLinks) return false;
  f.links.resize(n);
  // A link may lie left of or above the page's origin, so its place is bounded on both sides of
  // zero, while its size can't be negative.
  for (auto& l : f.links)
    if (!rd.real(l.x) || !rd.real(l.y) || !rd.real(l.width) || !rd.real(l.height) || !rd.text(l.href) ||
        std::abs(l.x) > kMaxExtent || std::abs(l.y) > kMaxExtent || !extent(l.width) || !extent(l.height))
      return false;
  if (!rd.count(n, 24)) return false;
  f.wantedImages.resize(n);
  for (auto& wanted : f.wantedImages) {
    uint64_t w = 0, h = 0;
    // The same range that wantedSizes() clamps to, so a size of zero never comes from there.
    if (!rd.text(wanted.url) || !rd.number(w) || !rd.number(h) || w < 1 || h < 1 || w > kMaxPictureSide ||
        h > kMaxPictureSide)
      return false;
    wanted.maxWidth = static_cast<int>(w);
    wanted.maxHeight = static_cast<int>(h);
  }
  if (!rd.number(layouts) || !rd.number(hasCopy)) return false;
  f.layouts = static_cast<size_t>(layouts);
  if (hasCopy) {
    std::string bytes, source;
    double seconds = 0;
    ScriptDocument copy;
    if (!rd.text(bytes) || !scriptwire::decodeRequest(bytes, seconds, source, copy)) return false;
    f.copy = std::move(copy);
  }
  // Bytes after the last field mean the two sides disagree on the format.
  return rd.done();
}

// What the worker holds of one page. The document refers to its container,
// so the container is made first and goes last.
struct Page::State {
  OpenRequest request;
  Refusal refusal = Refusal::None;
  std::unique_ptr<HtmlContainer> container;
  std::shared_ptr<litehtml::document> document;
  std::unique_ptr<PageScript> script;
  std::vector<std::string> wanted;  // asked for since the last frame
  // The most pixels each remote picture was asked for at.
  std::map<std::string, std::pair<int, int>> askedAt;
  // Starts true so that the first frame with a document carries the copy; update() sets it again
  // when styles change.
  bool copyChanged = true;
  double width = 0, height = 0;
  // In view points, and not yet limited to the page's height; frame() does that, since a later
  // layout may change the height.
  double regionTop = 0;
  int layoutWidth = 0;
  // View points a page pixel, as layout() last set it.
  double scale = 1;
  double contentWidth = 0, contentHeight = 0;
  size_t layouts = 0;
  bool changed = false;  // by parts of an update still to come
};

// A refused page keeps no container and no document. update(), layout() and frame() test the
// document before using it, so such a page still answers with its refusal.
Page::Page(const OpenRequest& request) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.request = request;
  s.width = request.width;
  s.height = request.height;
  auto prepared = pagedocument::preparedPage(request.html);
  // Parsing uses the prepared text, and later steps read only fitWidth and deviceScale from the
  // request.
  s.request.html.clear();
  if (prepared.refusal != Refusal::None) {
    s.refusal = prepared.refusal;
    return;
  }
  HtmlContainer::Callbacks callbacks;
  // The state is on the heap and stays at one address for the page's life, so the callback may
  // hold a reference to it.
  callbacks.fetchImage = [&s](const std::string& url) { s.wanted.push_back(url); };
  s.container = std::make_unique<HtmlContainer>(std::move(callbacks));
  // Set before the document is made, because litehtml calls its container back while it builds
  // one.
  s.container->setBaseURL(request.base);
  s.container->setFileRoot(request.fileRoot);
  s.container->setViewport({request.width, request.height});
  s.document =
      litehtml::document::createFromUTF8(prepared.html.c_str(), s.container.get(), &pagedocument::masterContext());
  layout();
}

// Script and document go first, while the container and the list its callback writes to still
// exist. Left to member order, that list would be destroyed before them.
Page::~Page() {
  if (!state_) return;
  state_->script.reset();
  state_->document.reset();
}

// Lays out at the view's width or, with fitWidth, at the width the page asks for, then scales down
// what is wider than the view. A page asking for 800 in a view of 400 x 700 that comes out 800 x
// 3000 gets the scale 0.5, a content size of 400 x 1500 and a canvas of 800 x 3000 page pixels.
void Page::layout() {
  State& s = *state_;
  if (!s.document) return;
  double w = s.width, h = s.height;
  int layoutWidth = static_cast<int>(std::floor(std::max(w, 1.0)));
  if (s.request.fitWidth) {
    int asked = pagedocument::viewportWidth(s.document->root(), w);
    layoutWidth = asked > 0 ? asked : pagedocument::kDesktopLayoutWidth;
  }
  s.container->setViewport({static_cast<double>(layoutWidth), h});
  ++s.layouts;
  s.document->render(layoutWidth);
  double docW = s.document->width(), docH = s.document->height();
  s.layoutWidth = layoutWidth;
  // Content may overflow the layout width, and the scale must fit that too: laid out at 800 but
  // 1000 wide, a page in a view of 400 gets 0.4 instead of 0.5.
  double pageW = std::max<double>(docW, layoutWidth);
  s.scale = s.request.fitWidth && pageW > w ? w / pageW : 1;
  s.contentWidth = std::max(w, std::ceil(docW * s.scale));
  s.contentHeight = std::ceil(docH * s.scale);
  // The canvas is in page pixels, hence the division, and covers at least the whole view even when
  // the page is shorter.
  s.container->setCanvasSize({std::max(s.contentWidth, w) / s.scale, std::max(s.contentHeight, h) / s.scale});
}

void Page::update(const UpdateRequest& request) {
  State& s = *state_;
  // Moving the region needs no new layout; only the next frame() reads it.
  if (request.regionTop) s.regionTop = std::max(0.0, *request.regionTop);
  if (!s.document) return;
  bool changed = false;
  if (request.size && (request.size->first != s.width || request.size->second != s.height)) {
    s.width = request.size->first;
    s.height = request.size->second;
    changed = true;
  }
  // A failed picture is passed on as null. Each arrival asks for a layout, since a picture's own
  // size can move what is around it.
  for (const auto& data : request.images) {
    s.container->imageLoaded(data.url, data.width > 0 ? data.image : nullptr);
    changed = true;
  }
  if (!request.styles.empty()) {
    if (!s.script) s.script = std::make_unique<PageScript>(s.document);
    s.script->applyStyles(request.styles);
    if (s.script->takeStyleChanges()) changed = s.copyChanged = true;
  }
  // Once for everything that arrived together, in however many parts.
  s.changed = s.changed || changed;
  // A part with more to come only leaves its mark in the state. If a picture arrives in the first
  // part and the last part is empty, the page is still laid out here, once.
  if (s.changed && !request.more) {
    s.changed = false;
    layout();
  }
}

namespace {

void collectLinks(const litehtml::element::ptr& root, const HtmlContainer& container, std::vector<Link>& links) {
  // A stack of its own instead of recursion, so deep nesting doesn't use up the call stack.
  std::vector<litehtml::element::ptr> pending{root};
  while (!pending.empty() && links.size() < kMaxLinks) {
    auto el = std::move(pending.back());
    pending.pop_back();
    if (!el) continue;
    const char* tag = el->get_tagName();
    const char* href = tag && litehtml::t_strcasecmp(tag, "a") == 0 ? el->get_attr("href") : nullptr;
    if (href && *href) {
      // Resolved against the page's own base; a jump inside the page stays as written.
      std::string to = href[0] == '#' ? std::string(href) : container.resolve(href);
      // An inline link is the boxes of its lines, placed in its parent.
      litehtml::position::vector boxes;
      litehtml::position origin;
      if (el->get_display() == litehtml::display_inline) {
        el->get_inline_boxes(boxes);
        if (auto parent = el->parent()) origin = parent->get_placement();
      } else {
        boxes.push_back(el->get_placement());
      }
      // A link wrapped over two lines gives two entries with the same target. The limit is tested
      // again here because one element can add many boxes.
      for (const auto& b : boxes)
        if (b.width > 0 && b.height > 0 && !to.empty() && links.size() < kMaxLinks)
          links.push_back({double(origin.x + b.x), double(origin.y + b.y), double(b.width), double(b.height), to});
    }
    // Pushed last to first, so the first child is popped first and the links come out in document
    // order.
    for (size_t i = el->get_children_count(); i-- > 0;) pending.push_back(el->get_child(static_cast<int>(i)));
  }
}

// The most pixels each wanted picture is shown at: the largest box of the
// img elements that show it, at `pixelsPerPagePixel`; one whose box waits
// for the picture's own size (or shown only as a background) is bounded by
// the painted width.
std::vector<WantedImage> wantedSizes(std::vector<std::string> urls, const litehtml::element::ptr& root,
                                     const HtmlContainer& container, double pixelsPerPagePixel, int paintedWidth) {
  std::vector<WantedImage> wanted;
  if (urls.empty()) return wanted;
  std::map<std::string, std::pair<int, int>> boxes;  // 0 x 0: unbounded
  // -1 marks a picture that no img element has shown yet, as against 0 for one found without a
  // usable box.
  for (const auto& url : urls) boxes.emplace(url, std::make_pair(-1, -1));
  std::vector<litehtml::element::ptr> pending{root};
  while (!pending.empty()) {
    auto el = std::move(pending.back());
    pending.pop_back();
    if (!el) continue;
    const char* tag = el->get_tagName();
    const char* src = tag && litehtml::t_strcasecmp(tag, "img") == 0 ? el->get_attr("src") : nullptr;
    // The attribute is resolved first, since the wanted addresses are looked up in that form.
    if (auto it = src ? boxes.find(container.resolve(src)) : boxes.end(); it != boxes.end()) {
      const auto box = el->get_placement();
      auto& [w, h] = it->second;
      // Zero sticks: once one element has no box yet, a bounded one seen later can't narrow the
      // size again. Otherwise the largest box wins: boxes 100 and 300 wide at 2 pixels a page
      // pixel give 600.
      if (box.width <= 0 || box.height <= 0 || w == 0) {
        w = h = 0;
      } else {
        w = std::max(w, static_cast<int>(std::ceil(box.width * pixelsPerPagePixel)));
        h = std::max(h, static_cast<int>(std::ceil(box.height * pixelsPerPagePixel)));
      }
    }
    for (size_t i = el->get_children_count(); i-- > 0;) pending.push_back(el->get_child(static_cast<int>(i)));
  }
  for (auto& url : urls) {
    auto [w, h] = boxes[url];
    // Catches both marks, -1 and 0.
    if (w <= 0 || h <= 0) w = paintedWidth, h = kMaxPictureSide;
    wanted.push_back({std::move(url), std::clamp(w, 1, kMaxPictureSide), std::clamp(h, 1, kMaxPictureSide)});
  }
  return wanted;
}

}  // namespace

// A picture whose box has grown past the size it was asked for (within the
// view's width), and that was held at that size (not at its own smaller
// one), is asked for again at the new size: a page widened after its first
// layout is not left blurred.
void Page::askAgainWhereGrown(State& s, std::vector<WantedImage>& wanted, double dev, int paintedWidth, int viewWidth) {
  // Recorded before the comparison below, so a picture asked for in this frame isn't asked for
  // twice.
  for (const auto& w : wanted) s.askedAt[w.url] = {w.maxWidth, w.maxHeight};
  std::vector<std::string> held;
  for (const auto& [url, asked] : s.askedAt) {
    const ImagePtr image = s.container->loadedImage(url);
    if (!image) continue;
    // Held smaller than asked on both sides: the picture's own size.
    if (image->pixelWidth() < asked.first - 1 && image->pixelHeight() < asked.second - 1) continue;
    held.push_back(url);
  }
  for (auto& now : wantedSizes(std::move(held), s.document->root(), *s.container, s.scale * dev, paintedWidth)) {
    // No wider than the view: a picture laid out at its own size in a page
    // wider than the view is seen a view's width at a time.
    now.maxWidth = std::min(now.maxWidth, std::max(viewWidth, 1));
    auto& asked = s.askedAt[now.url];
    if (now.maxWidth <= asked.first && now.maxHeight <= asked.second) continue;
    // The largest size so far is kept for each side, so the next frame doesn't repeat the request
    // while the picture is on its way.
    asked = {std::max(asked.first, now.maxWidth), std::max(asked.second, now.maxHeight)};
    wanted.push_back(std::move(now));
  }
}

// Fills in what is known first and paints last. An early return therefore still gives a valid
// frame, with the bitmap's size left at 0 x 0. Taking the wanted pictures and the copy empties
// their state, so a frame that is dropped loses them.
FrameInfo Page::frame(const std::function<unsigned char*(size_t bytes)>& allocate) {
  State& s = *state_;
  FrameInfo f;
  f.refusal = s.refusal;
  const double dev = std::clamp(s.request.deviceScale, kMinDeviceScale, kMaxDeviceScale);
  // Pixels across the bitmap: content 400 points wide at 2 pixels a point makes 800.
  const int pw = static_cast<int>(std::ceil(std::min(s.contentWidth, 8192.0) * dev));
  if (!s.document) return f;
  f.wantedImages = wantedSizes(std::exchange(s.wanted, {}), s.document->root(), *s.container, s.scale * dev, pw);
  askAgainWhereGrown(s, f.wantedImages, dev, pw, static_cast<int>(std::ceil(s.width * dev)));
  f.title = s.container->caption();
  f.layoutWidth = s.layoutWidth;
  f.documentWidth = s.document->width();
  f.documentHeight = s.document->height();
  f.scale = s.scale;
  f.contentWidth = s.contentWidth;
  f.contentHeight = s.contentHeight;
  f.layouts = s.layouts;
  collectLinks(s.document->root(), *s.container, f.links);
  if (s.copyChanged) {
    if (!s.script) s.script = std::make_unique<PageScript>(s.document);
    f.copy = s.script->copy();
    s.copyChanged = false;
  }
  // The region: as much as the bitmap may hold, from the asked top.
  const double shownHeight = std::max(s.contentHeight, s.height);
  if (pw <= 0) return f;
  // At 800 pixels a row takes 3200 bytes, so 24 MiB hold 7864 rows, or 3932 points at 2 pixels a
  // point.
  double rows = std::floor(double(kMaxBitmapBytes) / (double(pw) * 4));
  // Held back so that the last region is still a full one: with those numbers, a page 10000 points
  // tall starts its region at 6068 at the latest.
  double top = std::clamp(s.regionTop, 0.0, std::max(0.0, shownHeight - rows / dev));
  // Moved up to a whole bitmap row, so that the offset adds no fraction of a pixel: 100.3 at 2
  // pixels a point becomes 100.
  top = std::floor(top * dev) / dev;
  int ph = static_cast<int>(std::min(rows, std::ceil((shownHeight - top) * dev)));
  if (ph <= 0) return f;
  unsigned char* pixels = allocate(size_t(pw) * 4 * size_t(ph));
  if (!pixels) return f;
  f.regionTop = top;
  // Taken from the rows, not from the page, so that bitmap and region agree exactly; it may pass
  // the page's end by part of a row.
  f.regionHeight = ph / dev;
  f.pixelWidth = pw;
  f.pixelHeight = ph;
  cairo_surface_t* surface = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, pw, ph, pw * 4);
  cairo_t* cr = cairo_create(surface);
  // Cairo applies the last transform first. Page pixel 500 at scale 0.5 is view point 250, 150
  // below a top of 100, and so row 300 at 2 pixels a point.
  cairo_scale(cr, dev, dev);
  cairo_translate(cr, 0, -top);
  cairo_scale(cr, s.scale, s.scale);
  // The clip is in page pixels, so the region is divided by the scale. The 2 spare pixels make up
  // for the start being rounded down, which would otherwise cut the far edge.
  litehtml::position clip(0, static_cast<int>(std::floor(top / s.scale)),
                          static_cast<int>(std::ceil(pw / dev / s.scale)) + 2,
                          static_cast<int>(std::ceil(ph / dev / s.scale)) + 2);
  s.container->beginDrawing(cr);
  s.document->draw(reinterpret_cast<litehtml::uint_ptr>(cr), 0, 0, &clip);
  s.container->endDrawing();
  cairo_destroy(cr);
  // Flushed so that all drawing has reached the caller's pixels before they are read. The surface
  // only borrows them, so destroying it leaves them in place.
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  return f;
}

}  // namespace kit::pagerender
