#pragma once
// Load progress of a web view: a tracker that sits between the web view and
// its delegate (every call is passed on) and reports the progress of each
// load from 0 to 1, and the thin bar that shows it.
#include <functional>
#include <memory>

#include "kit/foundation/object.h"
#include "kit/web/web_view.h"

namespace kit {

class WebViewProgress;

class WebViewProgressDelegate {
 public:
  virtual ~WebViewProgressDelegate() = default;
  virtual void webViewProgressUpdateProgress(WebViewProgress&, double progress) { (void)progress; }
};

class WebViewProgress : public Object, public WebViewDelegate {
 public:
  // The delegate the web view's calls are passed on to.
  void setWebViewProxyDelegate(std::weak_ptr<WebViewDelegate> d) { proxy_ = std::move(d); }
  void setProgressDelegate(std::weak_ptr<WebViewProgressDelegate> d) { progressDelegate_ = std::move(d); }
  // Called with each new value as well, after the delegate.
  std::function<void(double)> progressBlock;

  // The current load's progress: it only grows during a load, is 1 once the
  // load finished or failed, and starts again from 0 with the next load.
  double progress() const { return progress_; }
  void reset();

  bool webViewShouldStartLoadWithRequest(WebView& webView, const URL& url, WebViewNavigationType type) override;
  void webViewDidStartLoad(WebView& webView) override;
  void webViewDidFinishLoad(WebView& webView) override;
  void webViewDidFailLoadWithError(WebView& webView, const Error& error) override;
  void webViewDidUpdateProgress(WebView& webView, double progress) override;

 private:
  void setProgress(double p);

  std::weak_ptr<WebViewDelegate> proxy_;
  std::weak_ptr<WebViewProgressDelegate> progressDelegate_;
  double progress_ = 0;
};

// The bar: a line of the tint colour as wide as the progress. It grows
// animated, and at 1 it fades out and empties; the next progress below 1
// shows it again.
class WebViewProgressView : public View {
 public:
  static constexpr double kBarAnimationDuration = 0.27;
  static constexpr double kFadeAnimationDuration = 0.27;
  static constexpr double kFadeOutDelay = 0.1;

  explicit WebViewProgressView(const Rect& frame = {});

  double progress() const { return progress_; }
  void setProgress(double progress, bool animated = false);
  // The filled part (its frame's width is the shown progress).
  const std::shared_ptr<View>& progressBarView();

  void layoutSubviews() override;

 private:
  class Bar;
  void attach();
  std::shared_ptr<View> bar_;
  double progress_ = 0;
};

}  // namespace kit
