#include "kit/web/web_view.h"

#include <cairo.h>
#include <gumbo.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>
#include <set>
#include <string_view>
#include <sstream>

#include "kit/app/application.h"
#include "kit/controllers/nib.h"
#include "kit/foundation/bundle.h"
#include "kit/graphics/canvas.h"
#include "kit/net/http_client.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/gesture.h"
#include "kit/web/html_container.h"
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
  static const std::set<std::string, std::less<>> voidTags = {"area", "base", "br", "col", "embed", "hr", "img",
                                                               "input", "link", "meta", "param", "source",
                                                               "track", "wbr"};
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

// The page as litehtml may be given it: nothing when its elements nest
// deeper than `maxDepth` (layout and drawing recurse once per level),
// otherwise the text with oversized table spans cut down. The tree is
// walked without recursion: the page may be hostile.
std::optional<std::string> preparedPage(const std::string& html, size_t maxDepth) {
  if (tagsPileUpBeyond(html, 8 * maxDepth)) return std::nullopt;
  GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
  if (!output) return html;
  size_t deepest = 0;
  std::vector<std::pair<size_t, size_t>> spans;  // source ranges of oversized span values
  std::vector<std::pair<const GumboNode*, size_t>> pending{{output->root, 1}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, depth);
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
    const GumboElement& element = node->v.element;
    if (element.tag == GUMBO_TAG_TD || element.tag == GUMBO_TAG_TH) {
      for (unsigned i = 0; i < element.attributes.length; ++i) {
        auto* attr = static_cast<const GumboAttribute*>(element.attributes.data[i]);
        std::string_view name = attr->name;
        if ((name != "colspan" && name != "rowspan") || std::atol(attr->value) <= kMaxSpan) continue;
        const char* at = attr->original_value.data;
        if (at >= html.data() && at + attr->original_value.length <= html.data() + html.size())
          spans.emplace_back(at - html.data(), attr->original_value.length);
      }
    }
    for (unsigned i = 0; i < element.children.length; ++i)
      pending.emplace_back(static_cast<const GumboNode*>(element.children.data[i]), depth + 1);
  }
  gumbo_destroy_output(&kGumboDefaultOptions, output);
  if (deepest > maxDepth) return std::nullopt;
  if (spans.empty()) return html;
  std::sort(spans.begin(), spans.end());
  std::string out;
  size_t at = 0;
  for (auto [start, length] : spans) {
    if (start < at) continue;
    out.append(html, at, start - at);
    out += '"';
    out += std::to_string(kMaxSpan);
    out += '"';
    at = start + length;
  }
  out.append(html, at, std::string::npos);
  return out;
}

}  // namespace

// What one shown page holds. The document refers to its container, so the
// container is made first and goes last.
struct WebView::Page {
  std::unique_ptr<HtmlContainer> container;
  std::shared_ptr<litehtml::document> document;
  std::unique_ptr<PageScript> script;
  int layoutWidth = 0;
  Size documentSize;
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
    if (auto d = self->delegate(); d && !d->webViewShouldStartLoadWithRequest(*self, target, WebViewNavigationType::Other)) {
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
  // A page nested deeper than any real page is refused, and the shown page stays.
  auto prepared = preparedPage(html, kMaxNestingDepth);
  if (!prepared) {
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
  page_->document = litehtml::document::createFromUTF8(prepared->c_str(), page_->container.get(), &masterContext());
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

void WebView::fetchImage(const std::string& url) {
  if (!client_) client_ = HttpClient::shared();
  HttpRequest request;
  request.url = url;
  uint64_t gen = generation_;
  std::weak_ptr<WebView> weak = sharedAs<WebView>();
  Page* page = page_.get();
  client_->send(std::move(request), [weak, gen, page, url](const HttpResponse& response, const OptError& error) {
    auto self = weak.lock();
    if (!self || self->generation_ != gen || self->page_.get() != page) return;
    ImagePtr image;
    if (!error && response.statusCode >= 200 && response.statusCode < 300)
      image = Image::imageWithPNGData(response.body, 1);
    self->page_->container->imageLoaded(url, image);
    self->laidOutWidth_ = -1;
    self->layoutPage();
    size_t requested = self->page_->container->requestedImages();
    size_t pending = self->page_->container->pendingImages();
    if (requested > 0 && self->loading_) self->setProgress(0.5 + 0.4 * double(requested - pending) / double(requested));
    self->finishIfComplete();
  });
}

void WebView::finishIfComplete() {
  if (!loading_ || !page_ || page_->container->pendingImages() > 0) return;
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
  if (!page_->script) page_->script = std::make_unique<PageScript>(page_->document);
  std::string result = page_->script->evaluate(script);
  if (page_ && page_->script && page_->script->takeStyleChanges()) {
    laidOutWidth_ = -1;
    layoutPage();
  }
  return result;
}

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
