#pragma once
// The web view: an HTML page drawn into the view tree like every other view,
// scrolled by a ScrollView, loaded from a text with a base address or from
// an http(s) address through the HTTP client. Every page is parsed, laid
// out and painted in the page worker program (litehtml, drawn through our
// cairo and pango container); this view composites its frames, scrolls
// and hit-tests its links.
//
// Only http and https pages load. A tel: or mailto: address goes to the
// application's URL opener; file:, javascript:, data: and anything else are
// refused with NSURLErrorDomain -1002. Relative references of a page whose
// base is a file address resolve only to files inside the bundle's
// resources folder.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/error.h"
#include "kit/foundation/url.h"
#include "kit/net/byte_budget.h"
#include "kit/views/scroll_view.h"
#include "kit/web/page_session.h"
#include "kit/web/render/page_limits.h"

namespace kit {

// Errors of scripts run with WebView::evaluateJavaScript.
inline constexpr const char* kWebViewScriptErrorDomain = "kit.WebViewScript";
enum WebViewScriptErrorCode : long { kWebViewScriptFailed = 1, kWebViewScriptTimedOut = 2 };

class Canvas;
class HttpClient;
class WebView;

enum class WebViewNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  // Asked before every load and every link tap; false: nothing is loaded.
  virtual bool webViewShouldStartLoadWithRequest(WebView&, const URL& url, WebViewNavigationType type) {
    (void)url, (void)type;
    return true;
  }
  virtual void webViewDidStartLoad(WebView&) {}
  // After the page and the images it asked for have arrived (or failed).
  virtual void webViewDidFinishLoad(WebView&) {}
  virtual void webViewDidFailLoadWithError(WebView&, const Error& error) { (void)error; }
  // The load's progress from 0 to 1: 0.1 at the start, 0.5 once the page is
  // shown, on towards 0.9 as its images arrive, 1 when finished or failed.
  virtual void webViewDidUpdateProgress(WebView&, double progress) { (void)progress; }
};

class WebView : public View {
 public:
  explicit WebView(const Rect& frame = {});
  ~WebView() override;

  // Shows the HTML (the delegate is asked first, with the base or
  // "about:blank"): prepared in the page worker as a server's page is, and
  // shown from its first frame; the finish callback follows once its
  // images arrived.
  void loadHTMLString(std::string html, const std::optional<URL>& baseURL);
  // Fetches the page through the HTTP client.
  void loadRequest(const URL& url);
  // Drops a load in progress (no callback follows for it).
  void stopLoading();
  bool isLoading() const { return loading_; }
  // The address of the shown (or loading) page.
  const std::optional<URL>& request() const { return request_; }
  double estimatedProgress() const { return progress_; }

  // Evaluates the script in the shown page and answers its result as text
  // ("" for no page, undefined, null, or a failing script). For the
  // application's own short scripts: it runs on the main thread, over the
  // copy of the page its worker sent; style changes reach the page's
  // pixels with the worker's next frame.
  std::string stringByEvaluatingJavaScriptFromString(const std::string& script);

  // Runs a script from outside the application (a server's) away from the
  // main thread: in the script worker process, over a copy of the page as
  // it is now; the worker is killed after kScriptTimeLimit seconds of wall
  // time (and a new one started for the next script). The page takes the
  // style changes of a script that ends; one that fails or is stopped
  // changes nothing. The completion runs once on the main queue with the
  // result as text or the error (kWebViewScriptErrorDomain), unless the
  // web view is gone; when another page is shown meanwhile, nothing is
  // applied and the error is kURLErrorCancelled. Globals the script sets do
  // not outlive it.
  using JavaScriptCompletion = std::function<void(const std::string& result, const std::optional<Error>& error)>;
  void evaluateJavaScript(const std::string& script, JavaScriptCompletion completion = {});
  // Scripts of every web view still running; their answers are queued on
  // the main queue by the time they no longer count.
  static size_t runningScriptCount();
  // Starts the script worker away from the main thread, ahead of a script
  // that is on its way (once started, a worker waits for the next script).
  static void prepareScriptWorker();
  static constexpr double kScriptTimeLimit = 1.0;
  // Script workers one web view runs at once; later scripts wait their turn.
  static constexpr size_t kMaxScriptWorkers = 2;
  // Scripts this view runs in workers now.
  size_t scriptWorkersInUse() const { return scriptsRunning_; }

  // Pages wider than the view are scaled down to its width.
  bool scalesPageToFit() const { return scalesPageToFit_; }
  void setScalesPageToFit(bool s);
  const std::shared_ptr<ScrollView>& scrollView();
  // The page's own title (<title>), empty when it has none.
  std::string pageTitle() const;
  // The page's size in points after scaling.
  Size pageSize() const;
  double pageScale() const { return scale_; }
  // Pages whose elements nest deeper fail to load.
  static constexpr size_t kMaxNestingDepth = pagelimits::kMaxNestingDepth;
  // Remote images of a page loading at one time from one host, and from
  // all; one whose host has not begun to answer within
  // RemoteImageLoader::kAnswerSeconds, or that trickles, keeps its host's
  // place and leaves the total, so no number of hosts that never answer or
  // trickle holds the others'; one past that bound whose body will not end
  // within the next span leaves it too while pictures wait for a place. A
  // host the loader does not take to answer (new, late or silent) is asked
  // one picture at a time, outside the total (and outside the loader's),
  // and gets its places once it answers in time. Their bodies are held in
  // the loader's byte budget (RemoteImageLoader::bodyBudget), the page's
  // own in the part kept for pages.
  static constexpr size_t kMaxImageLoadsPerHost = 4;
  static constexpr size_t kMaxImageLoads = 3 * kMaxImageLoadsPerHost;
  // Pictures the picture cache holds sent to the page's worker in one update.
  static constexpr size_t kCachedPicturesAtOnce = 1024;
  // Bytes of the shown page's pictures sent to its worker, each at the size
  // its box is shown at; pictures past pagerender::kMaxPictureBytes keep
  // their placeholder (said on stderr) and the load finishes.
  size_t pagePictureBytes() const;
  // How many times pages were laid out (to see that arriving images cost
  // at most one layout a frame).
  size_t pageLayoutCount() const { return layouts_; }

  void setDelegate(std::weak_ptr<WebViewDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }

  // The client pages and images are fetched with (the shared one unless set).
  void setHttpClient(std::shared_ptr<HttpClient> client) { client_ = std::move(client); }

  void setFrame(const Rect& frame) override;
  void layoutSubviews() override;
  void setBackgroundColor(const Color& color) override;
  void didMoveToSuperview() override;

  struct Page;

 private:
  class PageView;
  // The scroll view joins this view once it is owned by a shared_ptr.
  void attach();
  // The address after the should-start question and the scheme rules:
  // true when it is an http(s) page to fetch.
  bool admit(const URL& url, WebViewNavigationType type);
  void fetch(const URL& url);
  // Asks for the page; `room` (when asked again) taken for its body first.
  void send(const URL& url, uint64_t gen, std::shared_ptr<BudgetShare> room);
  // The page goes to the page worker; shown from its first frame.
  void showRemote(std::string html, const std::string& base);
  void remoteFrame(Page* page, std::optional<PageSession::Frame> frame, PageSession::End end, const std::string& base);
  void showFrame(PageSession::Frame frame);
  void drawPage(Canvas& canvas);
  void sendStyleEdits();
  void runNextScripts();
  void layoutPage();
  void loadNextImages();
  // The picture as the page's worker is sent it (nothing past the page's
  // budget), counted as answered; its address is taken from `wanted`.
  PageSession::Picture pictureFor(Page& page, pagerender::WantedImage& wanted, const ImagePtr& image);
  // After a load of `host` ends: the pictures of it the page holds fail
  // with it when it gave no answer within the bounds, else the next take
  // its free loads.
  void takeHeldPictures(Page& page, const std::string& host, bool shown, PageSession::Update& update);
  void sendPictures(Page& page, PageSession::Update update);
  // The application's error page for why a page could not be shown.
  void showFailure(PageSession::End end, const std::string& base);
  void linkTapped(const std::string& href);
  void setProgress(double p);
  void finishIfComplete();
  void fail(const Error& error);

  std::shared_ptr<ScrollView> scrollView_;
  std::shared_ptr<PageView> pageView_;
  std::unique_ptr<Page> page_;
  // A page being prepared by the worker (the shown one stays).
  std::unique_ptr<Page> loadingPage_;
  std::weak_ptr<WebViewDelegate> delegate_;
  std::shared_ptr<HttpClient> client_;
  std::optional<URL> request_;
  bool scalesPageToFit_ = false;
  bool loading_ = false;
  double progress_ = 0;
  double scale_ = 1;
  double laidOutWidth_ = -1;
  uint64_t generation_ = 0;
  size_t layouts_ = 0;
  struct QueuedScript {
    std::string source;
    JavaScriptCompletion completion;
    uint64_t generation;
    std::weak_ptr<char> page;
  };
  std::deque<QueuedScript> scriptQueue_;
  size_t scriptsRunning_ = 0;
};

using WebViewPtr = std::shared_ptr<WebView>;

// Lets nibs name the class "WebView" (with the property "scalesPageToFit").
void registerWebViewClass();

}  // namespace kit
