#include "kit/web/web_view.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "kit/app/application.h"
#include "kit/components/remote_image.h"
#include "kit/controllers/nib.h"
#include "kit/foundation/bundle.h"
#include "kit/graphics/canvas.h"
#include "kit/graphics/text.h"
#include "kit/net/byte_budget.h"
#include "kit/net/http_client.h"
#include "kit/runtime/dispatch.h"
#include "kit/runtime/run_loop.h"
#include "kit/runtime/thread_check.h"
#include "kit/views/gesture.h"
#include "kit/views/window.h"
#include "kit/web/page_session.h"
#include "kit/web/render/html_container.h"
#include "kit/web/render/page_document.h"
#include "kit/web/render/page_script.h"

namespace kit {

namespace {

// What the member is shown, and the delegate told, when a page cannot be.
struct PageFailure {
  long code;
  const char* description;
  const char* shown;
  const char* reason;
};

// Scripts waiting for a worker of their web view, of every web view.
size_t waitingScripts = 0;

PageFailure failureOf(PageSession::End end) {
  switch (end) {
    case PageSession::End::Stalled:
      return {kURLErrorTimedOut, "请求超时。", "请求超时。", "the page worker made no progress"};
    case PageSession::End::Garbage:
      return {kURLErrorCannotDecodeContentData, "无法解码原始数据。", "无法解码原始数据。",
              "the page worker answered what is not a frame"};
    case PageSession::End::Died: return {kURLErrorUnknown, "未知错误。", "未知错误。", "the page worker ended"};
    case PageSession::End::TooLarge:
    case PageSession::End::None: break;
  }
  return {kURLErrorDataLengthExceedsMaximum, "资源超过最大大小。", "页面内容过多，无法显示。",
          "the page is too large to lay out"};
}

std::string lowerScheme(const URL& url) {
  std::string s = url.scheme();
  std::transform(s.begin(), s.end(), s.begin(), ::tolower);
  return s;
}

// A reply that is a page to show: a success with content, or a server's
// own error page (404, 500).
bool isPageStatus(long status) {
  if (status >= 200 && status < 300) return status != 204 && status != 205;
  return status >= 400 && status < 600;
}

std::string escapeHTML(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

// What one shown page holds: the page itself is held by the page worker,
// which sends painted frames. The session goes first (its answers stop),
// then the rest.
struct WebView::Page {
  // Only resolves the addresses of tapped links (it parses nothing).
  std::unique_ptr<HtmlContainer> container;
  // Runs the application's scripts over the copy the worker sent.
  std::shared_ptr<PageScript> script;
  int layoutWidth = 0;
  Size documentSize;
  // Remote images waiting for their turn, and how many are on their way;
  // a host's pictures wait apart while the host has all its loads (one
  // while it is silent), so those of other hosts go ahead of them.
  std::deque<pagerender::WantedImage> imageQueue;
  std::unordered_map<std::string, std::deque<pagerender::WantedImage>> heldByHost;
  std::unordered_map<std::string, size_t> loadsByHost;
  size_t imagesLoading = 0;
  // Bytes of the pictures sent to the worker (within
  // pagerender::kMaxPictureBytes), and those left out past it.
  size_t pictureBytes = 0, picturesLeftOut = 0;
  // How the page's worker ended while the page was shown.
  PageSession::End ended = PageSession::End::None;
  // The load that shows it: a frame of a page shown before ends no later load.
  uint64_t generation = 0;
  // Expires with the page: a late answer knows whether its page is still shown.
  std::shared_ptr<char> token = std::make_shared<char>();

  std::unique_ptr<PageSession> session;
  // The application's error page: this text, drawn here (it needs no worker).
  std::string message;
  std::string title;
  pagerender::FrameInfo shown;
  std::shared_ptr<PageBitmap> bitmap;
  size_t workerLayouts = 0;
  uint64_t asked = 0, answered = 0;  // updates sent, and shown
  std::optional<double> regionAsked;
  // The scroll position last drawn, and whether it last moved down.
  double lastTop = 0;
  bool down = true;
  size_t imagesRequested = 0, imagesAnswered = 0;

  ~Page() { session.reset(); }
};

namespace {

// A page let go: the region it shows is unmapped away from the main thread.
void letGo(std::unique_ptr<WebView::Page>& page) {
  if (page && page->bitmap) ThreadPool::global().execute([old = std::move(page->bitmap)] {});
  page.reset();
}

}  // namespace

// Draws the page's painted region where the page lies.
class WebView::PageView : public View {
 public:
  using View::View;
  std::function<void(Canvas&)> draw;
  void drawRect(Canvas& canvas, const Rect&) override {
    if (draw) draw(canvas);
  }
};

WebView::WebView(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::whiteColor());
  scrollView_ = std::make_shared<ScrollView>(Rect({0, 0}, frame.size));
  scrollView_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
  scrollView_->setBackgroundColor(Color::clearColor());
  pageView_ = std::make_shared<PageView>(Rect({0, 0}, frame.size));
  pageView_->setBackgroundColor(Color::clearColor());
  pageView_->setOpaque(false);
  scrollView_->addSubview(pageView_);
  pageView_->draw = [this](Canvas& canvas) {
    if (page_) drawPage(canvas);
  };
  auto tap = std::make_shared<TapGestureRecognizer>([this](GestureRecognizer& g) {
    if (g.state() != GestureStateRecognized || !page_) return;
    Point p = g.locationInView(pageView_.get());
    // The innermost link under the finger (links are in page pixels).
    double x = p.x / scale_, y = p.y / scale_;
    const auto& links = page_->shown.links;
    for (auto it = links.rbegin(); it != links.rend(); ++it)
      if (x >= it->x && x < it->x + it->width && y >= it->y && y < it->y + it->height) {
        linkTapped(it->href);
        return;
      }
  });
  tap->setCancelsTouchesInView(false);
  pageView_->addGestureRecognizer(tap);
}

WebView::~WebView() {
  waitingScripts -= scriptQueue_.size();
  pageView_->draw = nullptr;
  for (auto& gr : std::vector(pageView_->gestureRecognizers())) pageView_->removeGestureRecognizer(gr);
  ++generation_;
  letGo(page_);
}

void WebView::attach() {
  if (scrollView_->superview().get() == this || weak_from_this().expired()) return;
  scrollView_->setFrame(bounds());
  insertSubview(scrollView_, 0);
}

const std::shared_ptr<ScrollView>& WebView::scrollView() {
  attach();
  return scrollView_;
}

void WebView::didMoveToSuperview() {
  View::didMoveToSuperview();
  attach();
}

void WebView::setBackgroundColor(const Color& color) {
  View::setBackgroundColor(color);
  setOpaque(color.alpha() >= 1);
}

void WebView::setScalesPageToFit(bool s) {
  if (scalesPageToFit_ == s) return;
  scalesPageToFit_ = s;
  laidOutWidth_ = -1;
  layoutPage();
}

void WebView::setFrame(const Rect& frame) {
  View::setFrame(frame);
  if (frame.width() != laidOutWidth_) layoutPage();
}

void WebView::layoutSubviews() {
  attach();
  View::layoutSubviews();
  if (bounds().width() != laidOutWidth_) layoutPage();
}

void WebView::loadHTMLString(std::string html, const std::optional<URL>& baseURL) {
  attach();
  uint64_t gen = ++generation_;
  loading_ = true;
  loadingPage_.reset();
  std::weak_ptr<WebView> weak = sharedAs<WebView>();
  RunLoop::main().post([weak, gen, html = std::move(html), baseURL]() mutable {
    auto self = weak.lock();
    if (!self || self->generation_ != gen) return;
    URL target = baseURL ? *baseURL : *URL::withString("about:blank");
    if (auto d = self->delegate();
        d && !d->webViewShouldStartLoadWithRequest(*self, target, WebViewNavigationType::Other)) {
      self->loading_ = false;
      return;
    }
    self->request_ = baseURL;
    if (auto d = self->delegate()) d->webViewDidStartLoad(*self);
    if (self->generation_ != gen) return;
    self->setProgress(0.1);
    // Prepared in the page worker as a server's page is: the text may come
    // from a server's reply. The shown page stays until its first frame.
    self->showRemote(std::move(html), baseURL ? baseURL->absoluteString() : std::string());
  });
}

void WebView::loadRequest(const URL& url) {
  attach();
  uint64_t gen = ++generation_;
  loading_ = true;
  std::weak_ptr<WebView> weak = sharedAs<WebView>();
  RunLoop::main().post([weak, gen, url] {
    auto self = weak.lock();
    if (!self || self->generation_ != gen) return;
    if (self->admit(url, WebViewNavigationType::Other)) self->fetch(url);
    else if (self->generation_ == gen) self->loading_ = false;
  });
}

void WebView::stopLoading() {
  ++generation_;
  loading_ = false;
  loadingPage_.reset();
}

bool WebView::admit(const URL& url, WebViewNavigationType type) {
  if (auto d = delegate(); d && !d->webViewShouldStartLoadWithRequest(*this, url, type)) return false;
  std::string scheme = lowerScheme(url);
  if (scheme == "http" || scheme == "https") return true;
  if (scheme == "tel" || scheme == "mailto") {
    Application::sharedApplication()->openURL(url.absoluteString());
    return false;
  }
  Error error = Error::make(kURLErrorDomain, kURLErrorUnsupportedURL, "不支持的 URL。");
  error.userInfo["NSErrorFailingURLStringKey"] = url.absoluteString();
  fail(error);
  return false;
}

void WebView::fetch(const URL& url) {
  uint64_t gen = ++generation_;
  loading_ = true;
  loadingPage_.reset();
  request_ = url;
  if (auto d = delegate()) d->webViewDidStartLoad(*this);
  if (generation_ != gen) return;
  setProgress(0.1);
  if (!client_) client_ = HttpClient::shared();
  send(url, gen, nullptr);
}

void WebView::send(const URL& url, uint64_t gen, std::shared_ptr<BudgetShare> room) {
  HttpRequest request;
  request.url = url.absoluteString();
  request.followsRedirects = true;
  // A page over a slow link comes as long as its bytes move.
  request.timeoutInterval = 0;
  request.connectTimeoutInterval = kDefaultTimeoutInterval;
  request.stallTimeoutInterval = RemoteImageLoader::kStallSeconds;
  request.minimumBytesPerSecond = RemoteImageLoader::kMinBytesPerSecond;
  // Held in the budget the pictures are, in the part kept for pages: no
  // number of pages adds to it, and no picture holds a page's room.
  request.bodyBudget = RemoteImageLoader::shared()->pageBodyBudget();
  const bool again = room != nullptr;
  request.bodyRoom = std::move(room);
  request.setHeader("Accept", "text/html,application/xhtml+xml,*/*;q=0.8");
  std::weak_ptr<WebView> weak = sharedAs<WebView>();
  client_->send(std::move(request), [weak, gen, url, again](HttpResponse& response, const OptError& error) {
    auto self = weak.lock();
    if (!self || self->generation_ != gen) return;
    if (error && response.roomWaitedFor > 0 && !again) {
      // Cut while it waited for room, no fault of its server's: asked again
      // once, with its room taken first.
      takeWhenRoom(RemoteImageLoader::shared()->pageBodyBudget(), response.roomWaitedFor, &RunLoop::main(),
                   [weak, gen, url](std::shared_ptr<BudgetShare> room) {
                     auto self = weak.lock();
                     if (self && self->generation_ == gen) self->send(url, gen, std::move(room));
                   });
      return;
    }
    if (error) {
      self->fail(*error);
      return;
    }
    std::string base = response.url.empty() ? url.absoluteString() : response.url;
    // A redirect without a target, "no content" and the like hold no page:
    // shown, they would be a blank page reported as loaded.
    if (!isPageStatus(response.statusCode)) {
      Error e = Error::make(kURLErrorDomain, kURLErrorBadServerResponse, "服务器返回了无效的响应。",
                            "status " + std::to_string(response.statusCode));
      e.userInfo["NSErrorFailingURLStringKey"] = base;
      e.userInfo["statusCode"] = response.statusCode;
      self->fail(e);
      return;
    }
    if (auto final = URL::withString(base)) self->request_ = final;
    const std::string& type = response.mimeType;
    // The page worker prepares it; the shown page stays until its first frame.
    if (type.empty() || type == "text/html" || type == "application/xhtml+xml") {
      self->showRemote(std::move(response.body), base);
    } else if (type.rfind("text/", 0) == 0 || type == "application/json") {
      self->showRemote("<pre>" + escapeHTML(response.body) + "</pre>", base);
    } else {
      Error e = Error::make(kURLErrorDomain, kURLErrorCannotDecodeContentData, "无法解码原始数据。");
      e.userInfo["NSErrorFailingURLStringKey"] = base;
      self->fail(e);
    }
  });
}

void WebView::showRemote(std::string html, const std::string& base) {
  auto page = std::make_unique<Page>();
  page->generation = generation_;
  page->container = std::make_unique<HtmlContainer>(HtmlContainer::Callbacks{});
  page->container->setBaseURL(base);
  pagerender::OpenRequest request;
  request.html = std::move(html);
  request.base = base;
  request.fileRoot = Bundle::mainBundle()->resourcePath().string();
  request.width = bounds().width();
  request.height = bounds().height();
  request.deviceScale = Screen::mainScreen()->scale();
  request.fitWidth = scalesPageToFit_;
  std::weak_ptr<WebView> weak = sharedAs<WebView>();
  Page* raw = page.get();
  page->session = std::make_unique<PageSession>(
      std::move(request), [weak, raw, base](std::optional<PageSession::Frame> frame, PageSession::End end) {
        if (auto self = weak.lock()) self->remoteFrame(raw, std::move(frame), end, base);
      });
  laidOutWidth_ = bounds().width();
  loadingPage_ = std::move(page);
}

void WebView::remoteFrame(Page* page, std::optional<PageSession::Frame> frame, PageSession::End end,
                          const std::string& base) {
  KS_ASSERT_MAIN_QUEUE();
  if (page == loadingPage_.get()) {
    if (!frame) {
      // Its worker failed: the member sees why.
      loadingPage_.reset();
      showFailure(end, base);
      return;
    }
    switch (frame->info.refusal) {
      case pagerender::Refusal::None: break;
      case pagerender::Refusal::TooDeep: {
        // A page nested deeper than any real page is refused, and the shown page stays.
        loadingPage_.reset();
        Error e = Error::make(kURLErrorDomain, kURLErrorCannotDecodeContentData, "无法解码原始数据。",
                              "the page nests its elements too deep");
        if (!base.empty()) e.userInfo["NSErrorFailingURLStringKey"] = base;
        fail(e);
        return;
      }
      case pagerender::Refusal::TooLarge:
        // The member sees why.
        loadingPage_.reset();
        showFailure(PageSession::End::TooLarge, base);
        return;
    }
    letGo(page_);
    page_ = std::move(loadingPage_);
    scrollView_->setContentOffset({0, 0});
    showFrame(std::move(*frame));
    if (loading_) setProgress(0.5);
    finishIfComplete();
    return;
  }
  if (!page_ || page != page_.get()) return;
  if (!frame) {
    // The worker ran out of time or ended: the page stays as far as it
    // got, and a load in progress says why it did not finish.
    page_->session.reset();
    page_->ended = end;
    finishIfComplete();
    return;
  }
  showFrame(std::move(*frame));
  finishIfComplete();
}

void WebView::showFrame(PageSession::Frame frame) {
  Page& page = *page_;
  auto& info = frame.info;
  page.answered = frame.answers;
  if (frame.answers >= page.asked || (page.regionAsked && info.regionTop == *page.regionAsked))
    page.regionAsked.reset();
  layouts_ += info.layouts - std::min(info.layouts, page.workerLayouts);
  page.workerLayouts = info.layouts;
  for (auto& wanted : info.wantedImages) {
    page.imageQueue.push_back(std::move(wanted));
    ++page.imagesRequested;
  }
  info.wantedImages.clear();
  if (info.copy) page.script = std::make_shared<PageScript>(std::move(*info.copy));
  info.copy.reset();
  page.title = info.title;
  page.layoutWidth = info.layoutWidth;
  page.documentSize = {info.documentWidth, info.documentHeight};
  scale_ = info.scale;
  page.shown = std::move(info);
  if (frame.bitmap) {
    // The region it replaces is unmapped away from the main thread.
    if (page.bitmap) ThreadPool::global().execute([old = std::move(page.bitmap)] {});
    page.bitmap = std::move(frame.bitmap);
  }
  double w = bounds().width(), h = bounds().height();
  Size content{page.shown.contentWidth, page.shown.contentHeight};
  scrollView_->setContentSize(content);
  pageView_->setFrame({0, 0, content.width, std::max(content.height, h)});
  (void)w;
  pageView_->setNeedsDisplay();
  loadNextImages();
}

void WebView::drawPage(Canvas& canvas) {
  Page& page = *page_;
  const double w = bounds().width(), h = bounds().height();
  if (!page.message.empty()) {
    TextStyle style;
    style.font = Font::systemFontOfSize(15);
    style.color = Color::rgba(0x66 / 255.0, 0x66 / 255.0, 0x66 / 255.0);
    style.alignment = TextAlignment::Center;
    TextLayout(page.message, style, std::max(w - 40, 1.0)).draw(canvas, {20, 20});
    return;
  }
  cairo_t* cr = canvas.cairo();
  const auto& info = page.shown;
  if (page.bitmap && info.pixelWidth > 0) {
    // Only what the clip shows is composited, straight from the worker's
    // memory.
    double dev = info.pixelHeight / std::max(info.regionHeight, 1e-9);
    cairo_save(cr);
    cairo_translate(cr, 0, info.regionTop);
    cairo_scale(cr, 1 / dev, 1 / dev);
    cairo_set_source_surface(cr, page.bitmap->surface(), 0, 0);
    cairo_rectangle(cr, 0, 0, info.pixelWidth, info.pixelHeight);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  // The worker paints ahead in the direction of travel: once what is shown
  // comes within half the painted region (a screen at least) of its
  // edge, a region reaching further that way (and a screen back) is asked
  // for.
  const double y1 = scrollView_->contentOffset().y, y2 = y1 + h;
  if (y1 != page.lastTop) {
    page.down = y1 > page.lastTop;
    page.lastTop = y1;
  }
  const bool down = page.down;
  const double start = info.regionTop, end = info.regionTop + info.regionHeight;
  const double shownHeight = std::max(info.contentHeight, h);
  bool covered = y1 >= start - 0.5 && y2 <= end + 0.5;
  const double lead = std::max(h, info.regionHeight / 2);
  bool nearEnd = down ? end < shownHeight - 0.5 && y2 > end - lead : start > 0.5 && y1 < start + lead;
  if ((covered && !nearEnd) || y1 >= shownHeight || !page.session || page.regionAsked) return;
  double top = down ? y1 - h : y2 + h - std::max(info.regionHeight, 3 * h);
  top = std::clamp(top, 0.0, std::max(0.0, shownHeight - info.regionHeight));
  if (covered && std::abs(top - start) < 1) return;
  page.regionAsked = top;
  PageSession::Update update;
  update.regionTop = top;
  page.asked = page.session->update(std::move(update));
}

void WebView::layoutPage() {
  double w = bounds().width(), h = bounds().height();
  if (scrollView_->frame() != bounds()) scrollView_->setFrame(bounds());
  laidOutWidth_ = w;
  // The worker lays out again for the new size and sends a new frame; a
  // page being prepared is laid out for it before its first.
  for (Page* page : {page_.get(), loadingPage_.get()}) {
    if (!page || !page->session || w <= 0) continue;
    PageSession::Update update;
    update.size = std::make_pair(w, h);
    page->asked = page->session->update(std::move(update));
  }
  if (!page_ || w <= 0) {
    scrollView_->setContentSize({w, 0});
    pageView_->setFrame({0, 0, w, h});
    pageView_->setNeedsDisplay();
    return;
  }
  pageView_->setFrame({0, 0, std::max(w, page_->shown.contentWidth), std::max(page_->shown.contentHeight, h)});
}

void WebView::showFailure(PageSession::End end, const std::string& base) {
  // The member sees why at once, and the screen stays free to go back.
  PageFailure failure = failureOf(end);
  auto page = std::make_unique<Page>();
  page->message = failure.shown;
  page->generation = generation_;
  letGo(page_);
  page_ = std::move(page);
  scale_ = 1;
  scrollView_->setContentOffset({0, 0});
  scrollView_->setContentSize({bounds().width(), 0});
  pageView_->setFrame({0, 0, bounds().width(), bounds().height()});
  pageView_->setNeedsDisplay();
  Error e = Error::make(kURLErrorDomain, failure.code, failure.description, failure.reason);
  if (!base.empty()) e.userInfo["NSErrorFailingURLStringKey"] = base;
  fail(e);
}

void WebView::loadNextImages() {
  auto loader = RemoteImageLoader::shared();
  Page* page = page_.get();
  if (!page) return;
  // Pictures the memory cache holds are taken at once, a batch in one update
  // (one layout); the frame that shows it brings the next batch, so a page
  // seen again does not answer thousands in one turn. A host the loader
  // does not take to answer (new, late, or silent: no answer within the
  // bounds) is asked one picture at a time, outside the page's total, the
  // rest held: they are asked once it answers in time, or anything once
  // its picture ends, and fail with it when it gave no answer within the
  // bounds. So a dead host holds neither the others' pictures nor the
  // page's finish, and one that came back is not passed over.
  PageSession::Update cached;
  bool waiting = false;  // for a place of the page's total
  while (!page->imageQueue.empty()) {
    pagerender::WantedImage& next = page->imageQueue.front();
    // Decoded on the pool no larger than its box.
    ImageDecodeOptions options;
    options.maxPixels = Size{double(next.maxWidth), double(next.maxHeight)};
    if (ImagePtr image = loader->cachedImage(next.url, options)) {
      if (cached.images.size() == kCachedPicturesAtOnce) break;
      if (cached.images.empty()) cached.images.reserve(std::min(page->imageQueue.size(), kCachedPicturesAtOnce));
      cached.images.push_back(pictureFor(*page, next, image));
      page->imageQueue.pop_front();
      continue;
    }
    std::string host = RemoteImageLoader::hostOf(next.url);
    const bool answers = loader->hostAnswers(host);
    if (answers && page->imagesLoading >= kMaxImageLoads) {
      waiting = true;
      break;
    }
    pagerender::WantedImage wanted = std::move(page->imageQueue.front());
    page->imageQueue.pop_front();
    size_t& hostLoads = page->loadsByHost[host];
    if (hostLoads >= (answers ? kMaxImageLoadsPerHost : 1)) {
      page->heldByHost[host].push_back(std::move(wanted));
      continue;
    }
    ++hostLoads;
    if (answers) ++page->imagesLoading;
    std::weak_ptr<WebView> weak = sharedAs<WebView>();
    std::weak_ptr<char> token = page->token;
    // A picture whose host has not begun to answer, or trickles, leaves the
    // page's total (keeping its host's place), as it leaves the loader's.
    auto counted = std::make_shared<bool>(answers);
    loader->loadImage(wanted.url, options, [weak, token, page, wanted, host, counted](const ImagePtr& image) mutable {
      auto self = weak.lock();
      if (!self || token.expired()) return;
      if (*counted) --page->imagesLoading;
      if (--page->loadsByHost[host] == 0) page->loadsByHost.erase(host);
      PageSession::Update update;
      update.images.push_back(self->pictureFor(*page, wanted, image));
      self->takeHeldPictures(*page, host, image != nullptr, update);
      self->sendPictures(*page, std::move(update));
      self->loadNextImages();
      self->finishIfComplete();
    });
    loader->whenAnswerLate(wanted.url, [weak, token, page, counted] {
      auto self = weak.lock();
      if (!self || token.expired() || !*counted) return;
      *counted = false;
      --page->imagesLoading;
      self->loadNextImages();
    });
    // Its host answered in time: the pictures of it the page held take
    // their places now, not once this one's body has come.
    if (!answers)
      loader->whenAnswered(wanted.url, [weak, token, page, host] {
        auto self = weak.lock();
        if (!self || token.expired()) return;
        PageSession::Update none;
        self->takeHeldPictures(*page, host, true, none);
        self->loadNextImages();
      });
  }
  // Slow bodies past the answer bound give their places to these.
  loader->setWaitingForPlace(page->token, waiting);
  if (!cached.images.empty()) sendPictures(*page, std::move(cached));
}

void WebView::takeHeldPictures(Page& page, const std::string& host, bool shown, PageSession::Update& update) {
  auto held = page.heldByHost.find(host);
  if (held == page.heldByHost.end()) return;
  auto& waiting = held->second;
  const auto loader = RemoteImageLoader::shared();
  const bool silent = loader->hostSilent(host);
  if (!shown && silent) {
    // No answer within the bounds: the host's other pictures fail with it.
    update.images.reserve(update.images.size() + waiting.size());
    for (auto& wanted : waiting) update.images.push_back(pictureFor(page, wanted, nullptr));
    waiting.clear();
  } else {
    // The host's next pictures are the first to take its freed loads.
    const auto loads = page.loadsByHost.find(host);
    const size_t busy = loads == page.loadsByHost.end() ? 0 : loads->second;
    const size_t room =
        loader->hostAnswers(host) ? kMaxImageLoadsPerHost - std::min(busy, kMaxImageLoadsPerHost) : size_t(busy == 0);
    const auto take = std::ptrdiff_t(std::min(room, waiting.size()));
    page.imageQueue.insert(page.imageQueue.begin(), std::make_move_iterator(waiting.begin()),
                           std::make_move_iterator(waiting.begin() + take));
    waiting.erase(waiting.begin(), waiting.begin() + take);
  }
  if (waiting.empty()) page.heldByHost.erase(held);
}

PageSession::Picture WebView::pictureFor(Page& page, pagerender::WantedImage& wanted, const ImagePtr& image) {
  PageSession::Picture picture{std::move(wanted.url), image, 0, 0};
  ++page.imagesAnswered;
  if (!image) return picture;
  // At the size it is shown at, within the page's budget; past it the
  // placeholder stays.
  std::tie(picture.width, picture.height) =
      pagerender::fittedPictureSize(image->pixelWidth(), image->pixelHeight(), wanted.maxWidth, wanted.maxHeight);
  const size_t bytes = size_t(picture.width) * 4 * size_t(picture.height);
  if (bytes > pagerender::kMaxPictureBytes - page.pictureBytes) {
    picture.image = nullptr;
    ++page.picturesLeftOut;
  } else {
    page.pictureBytes += bytes;
  }
  return picture;
}

void WebView::sendPictures(Page& page, PageSession::Update update) {
  // Goes with the others that arrive while the worker is busy: one layout.
  if (page.session) page.asked = page.session->update(std::move(update));
  if (loading_ && page.imagesRequested > 0)
    setProgress(0.5 + 0.4 * double(page.imagesAnswered) / double(page.imagesRequested));
}

void WebView::finishIfComplete() {
  if (!loading_ || !page_ || page_->generation != generation_) return;
  // Once the worker showed every image, or can show no more.
  if (page_->session && (page_->imagesAnswered < page_->imagesRequested || page_->answered < page_->asked)) return;
  // A worker that ended is told as a failure (the page stays as shown).
  if (page_->ended != PageSession::End::None) {
    PageFailure failure = failureOf(page_->ended);
    Error e = Error::make(kURLErrorDomain, failure.code, failure.description, failure.reason);
    if (request_) e.userInfo["NSErrorFailingURLStringKey"] = request_->absoluteString();
    fail(e);
    return;
  }
  // Pictures past the page's budget keep their placeholder: the page is
  // shown, so its load finishes (screens style it and run their scripts
  // then).
  if (page_->picturesLeftOut > 0)
    std::fprintf(stderr, "kit: %zu pictures of %s left as placeholders past the page's %zu MB of pictures\n",
                 page_->picturesLeftOut, request_ ? request_->absoluteString().c_str() : "a page",
                 pagerender::kMaxPictureBytes >> 20);
  loading_ = false;
  setProgress(1);
  if (auto d = delegate()) d->webViewDidFinishLoad(*this);
}

void WebView::fail(const Error& error) {
  loading_ = false;
  setProgress(1);
  if (auto d = delegate()) d->webViewDidFailLoadWithError(*this, error);
}

void WebView::setProgress(double p) {
  progress_ = p;
  if (auto d = delegate()) d->webViewDidUpdateProgress(*this, p);
}

void WebView::linkTapped(const std::string& href) {
  if (!page_ || !page_->container) return;
  std::string resolved = page_->container->resolve(href);
  auto url = URL::withString(resolved.empty() ? href : resolved);
  if (!url || url->scheme().empty()) return;
  // A jump inside the shown page is not a load.
  if (!href.empty() && href[0] == '#') return;
  std::weak_ptr<WebView> weak = sharedAs<WebView>();
  URL target = *url;
  RunLoop::main().post([weak, target] {
    auto self = weak.lock();
    if (!self) return;
    uint64_t gen = self->generation_;
    if (self->admit(target, WebViewNavigationType::LinkClicked) && self->generation_ == gen) self->fetch(target);
  });
}

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
  KS_ASSERT_MAIN_QUEUE();
  if (!page_ || !page_->script) return {};
  std::string result = page_->script->evaluate(script);
  sendStyleEdits();
  return result;
}

void WebView::evaluateJavaScript(const std::string& script, JavaScriptCompletion completion) {
  std::weak_ptr<WebView> weak = sharedAs<WebView>();
  if (!page_ || !page_->script) {
    RunLoop::main().post([weak, completion] {
      if (weak.lock() && completion) completion({}, std::nullopt);
    });
    return;
  }
  // A load begun before the answer comes replaces the page the script ran
  // over, even while that page is still shown waiting for the next one.
  scriptQueue_.push_back({script, std::move(completion), generation_, page_->token});
  ++waitingScripts;
  runNextScripts();
}

void WebView::runNextScripts() {
  while (scriptsRunning_ < kMaxScriptWorkers && !scriptQueue_.empty()) {
    QueuedScript next = std::move(scriptQueue_.front());
    scriptQueue_.pop_front();
    --waitingScripts;
    const uint64_t gen = next.generation;
    auto completion = std::move(next.completion);
    if (next.page.expired() || generation_ != gen || !page_ || !page_->script) {
      std::weak_ptr<WebView> weak = sharedAs<WebView>();
      RunLoop::main().post([weak, completion] {
        if (weak.lock() && completion) completion({}, Error::make(kURLErrorDomain, kURLErrorCancelled, "已取消"));
      });
      continue;
    }
    ++scriptsRunning_;
    std::weak_ptr<WebView> weak = sharedAs<WebView>();
    Page* page = page_.get();
    std::weak_ptr<char> token = page_->token;
    page_->script->runIsolated(
        next.source, kScriptTimeLimit, [weak, token, gen, page, completion](PageScript::IsolatedRun run) {
          KS_ASSERT_MAIN_QUEUE();
          auto self = weak.lock();
          if (!self) return;
          --self->scriptsRunning_;
          self->runNextScripts();
          if (token.expired() || self->generation_ != gen) {
            if (completion) completion({}, Error::make(kURLErrorDomain, kURLErrorCancelled, "已取消"));
            return;
          }
          if (run.error) {
            Error e =
                run.stopped
                    ? Error::make(kWebViewScriptErrorDomain, kWebViewScriptTimedOut, "页面脚本运行超时。", *run.error)
                    : Error::make(kWebViewScriptErrorDomain, kWebViewScriptFailed, "页面脚本出错。", *run.error);
            if (completion) completion({}, e);
            return;
          }
          page->script->applyStyles(run.styles);
          self->sendStyleEdits();
          if (completion) completion(run.result, std::nullopt);
        });
  }
}

void WebView::sendStyleEdits() {
  if (!page_ || !page_->script || !page_->script->takeStyleChanges()) return;
  PageSession::Update update;
  update.styles = page_->script->takeStyleEdits();
  if (page_->session) page_->asked = page_->session->update(std::move(update));
}

size_t WebView::runningScriptCount() { return PageScript::runningCount() + waitingScripts; }

void WebView::prepareScriptWorker() { PageScript::prepareWorker(); }

std::string WebView::pageTitle() const {
  if (!page_) return {};
  return page_->title;
}

size_t WebView::pagePictureBytes() const { return page_ ? page_->pictureBytes : 0; }

Size WebView::pageSize() const {
  if (!page_) return {};
  return {page_->documentSize.width * scale_, page_->documentSize.height * scale_};
}

void registerWebViewClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto& registry = ClassRegistry::shared();
    registry.registerClass<WebView>("WebView");
    registry.registerProperties([](Object& object, const std::string& key, const Value& value, NibContext&) {
      auto* web = dynamic_cast<WebView*>(&object);
      if (!web || key != "scalesPageToFit" || !value.is_boolean()) return false;
      web->setScalesPageToFit(value.get<bool>());
      return true;
    });
  });
}

}  // namespace kit
