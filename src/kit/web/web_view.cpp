#include "kit/web/web_view.h"

#include <cairo.h>
#include <gumbo.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>

#include "kit/app/application.h"
#include "kit/components/remote_image.h"
#include "kit/controllers/nib.h"
#include "kit/foundation/bundle.h"
#include "kit/graphics/canvas.h"
#include "kit/net/http_client.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/gesture.h"
#include "kit/web/html_container.h"
#include "kit/web/page_limits.h"
#include "kit/web/page_script.h"

namespace kit {

namespace {

// Layout width of a page that scales to fit and names no viewport width.
constexpr int kDesktopLayoutWidth = 980;

// The default style sheet, read once from the bundle and parsed once.
litehtml::context& masterContext() {
  static litehtml::context* context = [] {
    auto* c = new litehtml::context();
    std::string css;
    auto path = Bundle::mainBundle()->pathForResource("web/default", "css");
    if (!path.empty()) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      css = text.str();
    }
    c->load_master_stylesheet(css.c_str());
    return c;
  }();
  return *context;
}

std::string lowerScheme(const URL& url) {
  std::string s = url.scheme();
  std::transform(s.begin(), s.end(), s.begin(), ::tolower);
  return s;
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

// The width a <meta name="viewport"> asks for: 0 for device-width, -1 when
// the page names none.
int viewportWidth(const litehtml::element::ptr& el, double deviceWidth) {
  if (!el) return -1;
  const char* tag = el->get_tagName();
  if (tag && litehtml::t_strcasecmp(tag, "meta") == 0) {
    const char* name = el->get_attr("name");
    const char* content = el->get_attr("content");
    if (name && content && litehtml::t_strcasecmp(name, "viewport") == 0) {
      std::string c = content;
      auto at = c.find("width");
      if (at != std::string::npos) {
        auto eq = c.find('=', at);
        if (eq != std::string::npos) {
          std::string v = c.substr(eq + 1);
          v.erase(0, v.find_first_not_of(" "));
          if (v.rfind("device-width", 0) == 0) return static_cast<int>(deviceWidth);
          int w = std::atoi(v.c_str());
          if (w > 0) return std::min(w, 10000);
        }
      }
    }
  }
  for (size_t i = 0; i < el->get_children_count(); ++i) {
    int w = viewportWidth(el->get_child(static_cast<int>(i)), deviceWidth);
    if (w >= 0) return w;
  }
  return -1;
}

// Table spans beyond this are read as this: litehtml lays out a grid of
// every spanned cell.
constexpr long kMaxSpan = 1000;

// Whether start tags, less end tags, ever pile up beyond `limit`: a linear
// look before the parser, which takes time growing with the square of the
// depth. Unclosed paragraphs and list items count too, so the limit is
// generous.
bool tagsPileUpBeyond(std::string_view html, size_t limit) {
  static const std::set<std::string, std::less<>> voidTags = {
      "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track", "wbr"};
  size_t depth = 0;
  for (size_t i = 0; i + 1 < html.size(); ++i) {
    if (html[i] != '<') continue;
    char next = html[i + 1];
    if (next == '/') {
      if (depth > 0) --depth;
      continue;
    }
    if (!std::isalpha(static_cast<unsigned char>(next))) continue;
    size_t end = i + 1;
    while (end < html.size() && std::isalnum(static_cast<unsigned char>(html[end]))) ++end;
    std::string name(html.substr(i + 1, end - i - 1));
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    size_t close = html.find('>', end);
    bool selfClosed = close != std::string_view::npos && close > 0 && html[close - 1] == '/';
    if (!voidTags.count(name) && !selfClosed && ++depth > limit) return true;
  }
  return false;
}

enum class Refusal { None, TooDeep, TooLarge };

struct PreparedPage {
  std::string html;
  Refusal refusal = Refusal::None;
};

// The page as litehtml may be given it: refused when its elements nest
// deeper than `maxDepth` (layout and drawing recurse once per level) or
// when it would lay out more than the layout budget; otherwise the text
// with oversized table spans cut down and its style sheets bounded. The
// tree is walked without recursion: the page may be hostile.
PreparedPage preparedPage(const std::string& html, size_t maxDepth) {
  if (pagelimits::rawCost(html).overBudget()) return {{}, Refusal::TooLarge};
  if (tagsPileUpBeyond(html, 8 * maxDepth)) return {{}, Refusal::TooDeep};
  GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
  if (!output) return {html};
  size_t deepest = 0;
  pagelimits::TreeShape shape;
  struct Replacement {
    size_t start, length;
    std::string text;
  };
  std::vector<Replacement> replacements;          // source ranges and what replaces them
  std::vector<std::pair<size_t, size_t>> sheets;  // source ranges of style sheets
  auto inSource = [&](const char* at, size_t length) {
    return at >= html.data() && at + length <= html.data() + html.size();
  };
  std::vector<std::pair<const GumboNode*, size_t>> pending{{output->root, 1}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, depth);
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
    if (shape.depths.size() < depth) shape.depths.resize(depth);
    ++shape.depths[depth - 1];
    const GumboElement& element = node->v.element;
    shape.widest = std::max<size_t>(shape.widest, element.children.length);
    if (element.tag == GUMBO_TAG_TD || element.tag == GUMBO_TAG_TH) {
      for (unsigned i = 0; i < element.attributes.length; ++i) {
        auto* attr = static_cast<const GumboAttribute*>(element.attributes.data[i]);
        std::string_view name = attr->name;
        if ((name != "colspan" && name != "rowspan") || std::atol(attr->value) <= kMaxSpan) continue;
        const char* at = attr->original_value.data;
        if (inSource(at, attr->original_value.length))
          replacements.push_back(
              {size_t(at - html.data()), attr->original_value.length, '"' + std::to_string(kMaxSpan) + '"'});
      }
    }
    if (element.tag == GUMBO_TAG_STYLE) {
      for (unsigned i = 0; i < element.children.length; ++i) {
        auto* child = static_cast<const GumboNode*>(element.children.data[i]);
        if (child->type != GUMBO_NODE_TEXT && child->type != GUMBO_NODE_WHITESPACE && child->type != GUMBO_NODE_CDATA)
          continue;
        const GumboStringPiece& text = child->v.text.original_text;
        if (inSource(text.data, text.length)) sheets.emplace_back(text.data - html.data(), text.length);
      }
    }
    for (unsigned i = 0; i < element.children.length; ++i)
      pending.emplace_back(static_cast<const GumboNode*>(element.children.data[i]), depth + 1);
  }
  gumbo_destroy_output(&kGumboDefaultOptions, output);
  if (deepest > maxDepth) return {{}, Refusal::TooDeep};
  // The page's own style sheets, in page order, share one budget.
  shape.finish();
  std::sort(sheets.begin(), sheets.end());
  double work = 0;
  size_t rules = 0;
  for (auto [start, length] : sheets) {
    std::string_view css(html.data() + start, length);
    std::string bounded = pagelimits::boundedStyleSheet(css, shape, work, rules);
    if (bounded != css) replacements.push_back({start, length, std::move(bounded)});
  }
  if (replacements.empty()) return {html};
  std::sort(replacements.begin(), replacements.end(),
            [](const Replacement& a, const Replacement& b) { return a.start < b.start; });
  std::string out;
  size_t at = 0;
  for (const auto& r : replacements) {
    if (r.start < at) continue;
    out.append(html, at, r.start - at);
    out += r.text;
    at = r.start + r.length;
  }
  out.append(html, at, std::string::npos);
  return {std::move(out)};
}

// Shown in place of a page too large to lay out.
const char* kTooLargePage =
    "<body style=\"margin:20px;color:#666666;font-size:15px;text-align:center\"><p>页面内容过多，无法显示。</p></body>";

}  // namespace

// What one shown page holds. The document refers to its container, so the
// container is made first and goes last.
struct WebView::Page {
  std::unique_ptr<HtmlContainer> container;
  std::shared_ptr<litehtml::document> document;
  std::shared_ptr<PageScript> script;
  int layoutWidth = 0;
  Size documentSize;
  // Remote images waiting for their turn, and how many are on their way.
  std::deque<std::string> imageQueue;
  size_t imagesLoading = 0;
  // Expires with the page: a late answer knows whether its page is still shown.
  std::shared_ptr<char> token = std::make_shared<char>();
};

// Draws the document in its coordinates (scaled), only what the clip shows.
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
    if (!page_ || !page_->document) return;
    cairo_t* cr = canvas.cairo();
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    litehtml::position clip(static_cast<int>(std::floor(x1 / scale_)), static_cast<int>(std::floor(y1 / scale_)),
                            static_cast<int>(std::ceil((x2 - x1) / scale_)) + 2,
                            static_cast<int>(std::ceil((y2 - y1) / scale_)) + 2);
    canvas.save();
    canvas.scaleBy(scale_, scale_);
    page_->container->beginDrawing(cr);
    page_->document->draw(reinterpret_cast<litehtml::uint_ptr>(cr), 0, 0, &clip);
    page_->container->endDrawing();
    canvas.restore();
  };
  auto tap = std::make_shared<TapGestureRecognizer>([this](GestureRecognizer& g) {
    if (g.state() != GestureStateRecognized || !page_ || !page_->document) return;
    Point p = g.locationInView(pageView_.get());
    int x = static_cast<int>(p.x / scale_), y = static_cast<int>(p.y / scale_);
    litehtml::position::vector redraw;
    page_->document->on_lbutton_down(x, y, x, y, redraw);
    page_->document->on_lbutton_up(x, y, x, y, redraw);
  });
  tap->setCancelsTouchesInView(false);
  pageView_->addGestureRecognizer(tap);
}

WebView::~WebView() {
  pageView_->draw = nullptr;
  for (auto& gr : std::vector(pageView_->gestureRecognizers())) pageView_->removeGestureRecognizer(gr);
  ++generation_;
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

void WebView::loadHTMLString(const std::string& html, const std::optional<URL>& baseURL) {
  attach();
  uint64_t gen = ++generation_;
  loading_ = true;
  std::weak_ptr<WebView> weak = sharedAs<WebView>();
  RunLoop::main().post([weak, gen, html, baseURL] {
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
    if (!self->show(html, baseURL ? baseURL->absoluteString() : std::string())) return;
    self->setProgress(0.5);
    self->finishIfComplete();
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
  request_ = url;
  if (auto d = delegate()) d->webViewDidStartLoad(*this);
  if (generation_ != gen) return;
  setProgress(0.1);
  if (!client_) client_ = HttpClient::shared();
  HttpRequest request;
  request.url = url.absoluteString();
  request.setHeader("Accept", "text/html,application/xhtml+xml,*/*;q=0.8");
  std::weak_ptr<WebView> weak = sharedAs<WebView>();
  client_->send(std::move(request), [weak, gen, url](const HttpResponse& response, const OptError& error) {
    auto self = weak.lock();
    if (!self || self->generation_ != gen) return;
    if (error) {
      self->fail(*error);
      return;
    }
    std::string base = response.url.empty() ? url.absoluteString() : response.url;
    if (auto final = URL::withString(base)) self->request_ = final;
    const std::string& type = response.mimeType;
    bool shown = false;
    if (type.empty() || type == "text/html" || type == "application/xhtml+xml") {
      shown = self->show(response.body, base);
    } else if (type.rfind("text/", 0) == 0 || type == "application/json") {
      shown = self->show("<pre>" + escapeHTML(response.body) + "</pre>", base);
    } else {
      Error e = Error::make(kURLErrorDomain, kURLErrorCannotDecodeContentData, "无法解码原始数据。");
      e.userInfo["NSErrorFailingURLStringKey"] = base;
      self->fail(e);
      return;
    }
    if (!shown) return;
    self->setProgress(0.5);
    self->finishIfComplete();
  });
}

bool WebView::show(const std::string& html, const std::string& base) {
  auto prepared = preparedPage(html, kMaxNestingDepth);
  if (prepared.refusal == Refusal::TooLarge) {
    showTooLarge(base);
    return false;
  }
  // A page nested deeper than any real page is refused, and the shown page stays.
  if (prepared.refusal == Refusal::TooDeep) {
    Error e = Error::make(kURLErrorDomain, kURLErrorCannotDecodeContentData, "无法解码原始数据。",
                          "the page nests its elements too deep");
    if (!base.empty()) e.userInfo["NSErrorFailingURLStringKey"] = base;
    fail(e);
    return false;
  }
  auto page = std::make_unique<Page>();
  HtmlContainer::Callbacks callbacks;
  callbacks.anchorClicked = [this](const std::string& href) { linkTapped(href); };
  callbacks.fetchImage = [this](const std::string& url) { fetchImage(url); };
  page->container = std::make_unique<HtmlContainer>(std::move(callbacks));
  page->container->setBaseURL(base);
  page->container->setFileRoot(Bundle::mainBundle()->resourcePath().string());
  page->container->setViewport(bounds().size);
  // Scripts and their results belong to the page they ran in.
  page_.reset();
  page_ = std::move(page);
  page_->document = litehtml::document::createFromUTF8(prepared.html.c_str(), page_->container.get(), &masterContext());
  laidOutWidth_ = -1;
  scrollView_->setContentOffset({0, 0});
  layoutPage();
  return true;
}

void WebView::layoutPage() {
  double w = bounds().width(), h = bounds().height();
  if (scrollView_->frame() != bounds()) scrollView_->setFrame(bounds());
  laidOutWidth_ = w;
  if (!page_ || !page_->document || w <= 0) {
    scrollView_->setContentSize({w, 0});
    pageView_->setFrame({0, 0, w, h});
    pageView_->setNeedsDisplay();
    return;
  }
  int layoutWidth = static_cast<int>(std::floor(w));
  if (scalesPageToFit_) {
    int asked = viewportWidth(page_->document->root(), w);
    layoutWidth = asked > 0 ? asked : kDesktopLayoutWidth;
  }
  page_->container->setViewport({static_cast<double>(layoutWidth), h});
  ++layouts_;
  page_->document->render(layoutWidth);
  double docW = page_->document->width(), docH = page_->document->height();
  page_->layoutWidth = layoutWidth;
  page_->documentSize = {docW, docH};
  double pageW = std::max<double>(docW, layoutWidth);
  scale_ = scalesPageToFit_ && pageW > w ? w / pageW : 1;
  Size content{std::max(w, std::ceil(docW * scale_)), std::ceil(docH * scale_)};
  page_->container->setCanvasSize({std::max(content.width, w) / scale_, std::max(content.height, h) / scale_});
  scrollView_->setContentSize(content);
  pageView_->setFrame({0, 0, content.width, std::max(content.height, h)});
  pageView_->setNeedsDisplay();
}

void WebView::showTooLarge(const std::string& base) {
  // The member sees why, and the screen stays free to go back.
  show(kTooLargePage, std::string());
  Error e = Error::make(kURLErrorDomain, kURLErrorDataLengthExceedsMaximum, "资源超过最大大小。",
                        "the page is too large to lay out");
  if (!base.empty()) e.userInfo["NSErrorFailingURLStringKey"] = base;
  fail(e);
}

void WebView::fetchImage(const std::string& url) {
  if (!page_) return;
  page_->imageQueue.push_back(url);
  // Asked for while the page is created or laid out: started after it.
  std::weak_ptr<WebView> weak = sharedAs<WebView>();
  std::weak_ptr<char> token = page_->token;
  RunLoop::main().post([weak, token] {
    auto self = weak.lock();
    if (self && !token.expired()) self->loadNextImages();
  });
}

void WebView::loadNextImages() {
  auto loader = RemoteImageLoader::shared();
  Page* page = page_.get();
  while (page && page->imagesLoading < kMaxImageLoads && !page->imageQueue.empty()) {
    std::string url = std::move(page->imageQueue.front());
    page->imageQueue.pop_front();
    ++page->imagesLoading;
    std::weak_ptr<WebView> weak = sharedAs<WebView>();
    std::weak_ptr<char> token = page->token;
    loader->loadImage(url, [weak, token, page, url](const ImagePtr& image) {
      auto self = weak.lock();
      if (!self || token.expired()) return;
      --page->imagesLoading;
      page->container->imageLoaded(url, image);
      // Laid out again with the next frame, once for all that arrived.
      self->laidOutWidth_ = -1;
      self->setNeedsLayout();
      size_t requested = page->container->requestedImages();
      size_t pending = page->container->pendingImages();
      if (requested > 0 && self->loading_)
        self->setProgress(0.5 + 0.4 * double(requested - pending) / double(requested));
      if (token.expired()) return;
      self->loadNextImages();
      self->finishIfComplete();
    });
  }
}

void WebView::finishIfComplete() {
  if (!loading_ || !page_ || page_->container->pendingImages() > 0) return;
  // The delegate hears of a page laid out with every image it has.
  if (laidOutWidth_ != bounds().width()) layoutPage();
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
  if (!page_) return;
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
  if (!page_ || !page_->document) return {};
  if (!page_->script) page_->script = std::make_shared<PageScript>(page_->document);
  std::string result = page_->script->evaluate(script);
  if (page_ && page_->script && page_->script->takeStyleChanges()) {
    laidOutWidth_ = -1;
    layoutPage();
  }
  return result;
}

void WebView::evaluateJavaScript(const std::string& script, JavaScriptCompletion completion) {
  std::weak_ptr<WebView> weak = sharedAs<WebView>();
  if (!page_ || !page_->document) {
    RunLoop::main().post([weak, completion] {
      if (weak.lock() && completion) completion({}, std::nullopt);
    });
    return;
  }
  if (!page_->script) page_->script = std::make_shared<PageScript>(page_->document);
  Page* page = page_.get();
  std::weak_ptr<char> token = page_->token;
  page_->script->runIsolated(script, kScriptTimeLimit, [weak, token, page, completion](PageScript::IsolatedRun run) {
    auto self = weak.lock();
    if (!self) return;
    if (token.expired()) {
      if (completion) completion({}, Error::make(kURLErrorDomain, kURLErrorCancelled, "已取消"));
      return;
    }
    if (run.error) {
      Error e = run.stopped
                    ? Error::make(kWebViewScriptErrorDomain, kWebViewScriptTimedOut, "页面脚本运行超时。", *run.error)
                    : Error::make(kWebViewScriptErrorDomain, kWebViewScriptFailed, "页面脚本出错。", *run.error);
      if (completion) completion({}, e);
      return;
    }
    page->script->applyStyles(run.styles);
    if (page->script->takeStyleChanges()) {
      self->laidOutWidth_ = -1;
      self->layoutPage();
    }
    if (completion) completion(run.result, std::nullopt);
  });
}

size_t WebView::runningScriptCount() { return PageScript::runningCount(); }

void WebView::prepareScriptWorker() { PageScript::prepareWorker(); }

std::string WebView::pageTitle() const { return page_ ? page_->container->caption() : std::string(); }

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
