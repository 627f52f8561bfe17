/*
 * Turns a web view's load callbacks into a rising progress value, and draws such a value as a bar.
 * The tracker handles its own value first and then forwards the call to the proxy, held weakly, so
 * a vanished proxy is skipped. The bar does not know the tracker: a progress delegate or block has
 * to carry the value across.
 */
#include "kit/web/web_view_progress.h"

#include <algorithm>

#include "kit/graphics/canvas.h"

namespace kit {

void WebViewProgress::reset() { setProgress(0); }

// The value is stored before the listeners run, so progress() already agrees with what they are
// told. Clamping precedes the comparison, so 1.2 after 1 reports nothing.
void WebViewProgress::setProgress(double p) {
  p = std::clamp(p, 0.0, 1.0);
  if (p == progress_) return;
  progress_ = p;
  if (auto d = progressDelegate_.lock()) d->webViewProgressUpdateProgress(*this, p);
  if (progressBlock) progressBlock(p);
}

bool WebViewProgress::webViewShouldStartLoadWithRequest(WebView& webView, const URL& url, WebViewNavigationType type) {
  // With no proxy left, loads are allowed, as the delegate's default does.
  if (auto d = proxy_.lock()) return d->webViewShouldStartLoadWithRequest(webView, url, type);
  return true;
}

void WebViewProgress::webViewDidStartLoad(WebView& webView) {
  // A new load starts from nothing; the web view reports its first step next.
  progress_ = 0;
  if (auto d = proxy_.lock()) d->webViewDidStartLoad(webView);
}

void WebViewProgress::webViewDidUpdateProgress(WebView& webView, double progress) {
  // A step backwards, such as 0.5 after 0.6, is not reported here, yet the proxy still gets it
  // unchanged.
  if (progress > progress_) setProgress(progress);
  if (auto d = proxy_.lock()) d->webViewDidUpdateProgress(webView, progress);
}

void WebViewProgress::webViewDidFinishLoad(WebView& webView) {
  // Listeners hear 1 before the proxy learns of the end.
  setProgress(1);
  if (auto d = proxy_.lock()) d->webViewDidFinishLoad(webView);
}

void WebViewProgress::webViewDidFailLoadWithError(WebView& webView, const Error& error) {
  setProgress(1);
  if (auto d = proxy_.lock()) d->webViewDidFailLoadWithError(webView, error);
}

// The filled part draws in the inherited tint colour.
class WebViewProgressView::Bar : public View {
 public:
  using View::View;
  void drawRect(Canvas& canvas, const Rect& rect) override { canvas.fillRect(rect, tintColor()); }
};

WebViewProgressView::WebViewProgressView(const Rect& frame) : View(frame) {
  setUserInteractionEnabled(false);
  setAutoresizingMask(ViewAutoresizingFlexibleWidth);
  setBackgroundColor(Color::clearColor());
  setOpaque(false);
  bar_ = std::make_shared<Bar>(Rect{0, 0, 0, frame.height()});
  bar_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
  bar_->setBackgroundColor(Color::clearColor());
  bar_->setOpaque(false);
}

void WebViewProgressView::attach() {
  // addSubview needs a shared_ptr owner, which does not exist during construction, so later calls
  // retry until the bar is in place.
  if (bar_->superview().get() == this || weak_from_this().expired()) return;
  addSubview(bar_);
}

const std::shared_ptr<View>& WebViewProgressView::progressBarView() {
  attach();
  return bar_;
}

void WebViewProgressView::layoutSubviews() {
  attach();
  View::layoutSubviews();
}

void WebViewProgressView::setProgress(double progress, bool animated) {
  attach();
  progress_ = std::clamp(progress, 0.0, 1.0);
  bool growing = progress_ > 0;
  std::shared_ptr<View> bar = bar_;
  double width = bounds().width() * progress_, height = bounds().height();
  // Only growth is animated; a return to 0 takes no time. At 0.25 a 320 point view gets an 80
  // point bar.
  View::animateWithDuration(growing && animated ? kBarAnimationDuration : 0, [bar, width, height] {
    bar->setFrame({0, 0, width, height});
  });
  if (progress_ >= 1) {
    View::animateWithDuration(
        animated ? kFadeAnimationDuration : 0, kFadeOutDelay, AnimationOptions{}, [bar] { bar->setAlpha(0); },
        [weak = std::weak_ptr<View>(bar), height](bool finished) {
          // Emptied only after a completed fade, so the next load grows from the left edge; an
          // interrupted fade leaves the width alone.
          if (auto b = weak.lock(); b && finished) b->setFrame({0, 0, 0, height});
        });
  } else {
    View::animateWithDuration(animated ? kFadeAnimationDuration : 0, [bar] { bar->setAlpha(1); });
  }
}

}  // namespace kit
