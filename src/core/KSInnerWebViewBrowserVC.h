#pragma once
// The in-app browser: one web page under the navigation bar, its load
// progress as a 2-point bar along the bar's bottom edge, the bar hiding on a
// swipe while the page is shown, and optionally a share button.
// (A shell screen; it sits with the core services because screens of every
// subsystem open it.)
#include <memory>
#include <optional>

#include "kit/controllers/view_controller.h"
#include "kit/foundation/url.h"
#include "kit/web/web_view.h"
#include "kit/web/web_view_progress.h"

class KSInnerWebViewBrowserVC : public kit::ViewController,
                                public kit::WebViewDelegate,
                                public kit::WebViewProgressDelegate {
 public:
  // Plain initialisation: the view comes from the nib of the class's name.
  KSInnerWebViewBrowserVC();
  // An address without scheme is loaded as "http://" followed by it, and
  // then the share button is on; so it is for a missing address, which
  // loads nothing.
  static std::shared_ptr<KSInnerWebViewBrowserVC> initWithURL(const std::optional<kit::URL>& url);

  const std::optional<kit::URL>& innerUrl() const { return innerUrl_; }
  void setInnerUrl(std::optional<kit::URL> url) { innerUrl_ = std::move(url); }
  // Read once, when the view loads.
  bool shouldShowNavActionButton() const { return shouldShowNavActionButton_; }
  void setShouldShowNavActionButton(bool show) { shouldShowNavActionButton_ = show; }
  std::shared_ptr<kit::WebView> webView() const { return webView_.lock(); }
  const std::shared_ptr<kit::WebViewProgress>& webViewProgressProxy() const { return webViewProgressProxy_; }
  const std::shared_ptr<kit::WebViewProgressView>& webViewProgressView() const { return webViewProgressView_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void webViewProgressUpdateProgress(kit::WebViewProgress& progress, double value) override;
  // The sharing client's share panel over this screen: the application key,
  // one fixed sentence, the image "icon" and eight platforms.
  void rightBarButtonItemAction();
  static constexpr const char* kShareText = "我在用 Kestova健康 管理自己的健康，推荐你也试试。";

 private:
  std::optional<kit::URL> innerUrl_;
  bool shouldShowNavActionButton_ = false;
  std::weak_ptr<kit::WebView> webView_;
  std::shared_ptr<kit::WebViewProgress> webViewProgressProxy_;
  std::shared_ptr<kit::WebViewProgressView> webViewProgressView_;
  // The stack this screen appeared in, to undo the swipe-hiding there.
  std::weak_ptr<kit::NavigationController> shownIn_;
};
