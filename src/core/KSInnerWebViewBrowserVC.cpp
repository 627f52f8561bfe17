/*
 * Shows one web page and draws its load progress along the navigation bar. The progress proxy made
 * when the view loads stands as the web view's delegate and reports back to this controller, which
 * hands each value to the progress view. That view sits in the navigation bar, which other screens
 * of the stack share, so it is put in on appearing and taken out on disappearing, as is the
 * swipe-hiding. The address and the share flag are read while the view loads, so both have to be
 * set before that.
 */
#include "core/KSInnerWebViewBrowserVC.h"

#include "core/KSAppConfiguration.h"
#include "kit/components/share_client.h"
#include "kit/controllers/bar_button_item.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/graphics/image.h"

KSInnerWebViewBrowserVC::KSInnerWebViewBrowserVC() : kit::ViewController("KSInnerWebViewBrowserVC") {
  kit::registerWebViewClass();
  bindOutlet("webView", webView_);
}

std::shared_ptr<KSInnerWebViewBrowserVC> KSInnerWebViewBrowserVC::initWithURL(const std::optional<kit::URL>& url) {
  auto browser = std::make_shared<KSInnerWebViewBrowserVC>();
  browser->innerUrl_ = url;
  if (!url || url->scheme().empty()) {
    browser->innerUrl_ = url ? kit::URL::withString("http://" + url->absoluteString()) : std::nullopt;
    browser->shouldShowNavActionButton_ = true;
  }
  return browser;
}

void KSInnerWebViewBrowserVC::viewDidLoad() {
  kit::ViewController::viewDidLoad();
  auto self = sharedAs<KSInnerWebViewBrowserVC>();
  webViewProgressProxy_ = std::make_shared<kit::WebViewProgress>();
  auto web = webView();
  if (web) web->setDelegate(webViewProgressProxy_);
  webViewProgressProxy_->setWebViewProxyDelegate(std::static_pointer_cast<kit::WebViewDelegate>(self));
  webViewProgressProxy_->setProgressDelegate(std::static_pointer_cast<kit::WebViewProgressDelegate>(self));

  kit::Rect barBounds{0, 0, view()->bounds().width(), kit::NavigationBar::kHeight};
  if (auto nav = navigationController()) barBounds = nav->navigationBar()->bounds();
  // In a bar 44 points high the strip starts at y = 42 and ends on the bar's lower edge.
  webViewProgressView_ =
      std::make_shared<kit::WebViewProgressView>(kit::Rect{0, barBounds.height() - 2, barBounds.width(), 2});
  webViewProgressView_->setAutoresizingMask(kit::ViewAutoresizingFlexibleWidth |
                                            kit::ViewAutoresizingFlexibleTopMargin);

  if (web && innerUrl_) web->loadRequest(*innerUrl_);

  if (shouldShowNavActionButton_) {
    // The navigation item belongs to this screen and keeps the button's block, so a strong
    // reference there would keep the screen alive.
    std::weak_ptr<KSInnerWebViewBrowserVC> weak = self;
    navigationItem()->setRightBarButtonItem(
        kit::BarButtonItem::itemWithSystemItem(kit::BarButtonSystemItem::Action, [weak](kit::BarButtonItem&) {
          if (auto s = weak.lock()) s->rightBarButtonItemAction();
        }));
  }
  setEdgesForExtendedLayout(kit::RectEdgeNone);
}

void KSInnerWebViewBrowserVC::viewWillAppear(bool animated) {
  kit::ViewController::viewWillAppear(animated);
  auto nav = navigationController();
  if (!nav) return;
  shownIn_ = nav;
  if (!webViewProgressView_->superview()) nav->navigationBar()->addSubview(webViewProgressView_);
  nav->setHidesBarsOnSwipe(true);
}

void KSInnerWebViewBrowserVC::viewWillDisappear(bool animated) {
  kit::ViewController::viewWillDisappear(animated);
  if (webViewProgressView_ && webViewProgressView_->superview()) webViewProgressView_->removeFromSuperview();
  auto nav = navigationController();
  // Once popped, the screen may no longer have a navigation controller; the stack noted on
  // appearing is then the one whose bars must stop hiding.
  if (!nav) nav = shownIn_.lock();
  if (nav) nav->setHidesBarsOnSwipe(false);
}

void KSInnerWebViewBrowserVC::webViewProgressUpdateProgress(kit::WebViewProgress&, double value) {
  webViewProgressView_->setProgress(value, true);
}

void KSInnerWebViewBrowserVC::rightBarButtonItemAction() {
  kit::SocialShareClient::SharePanel panel;
  panel.appKey = KSAppConfiguration::setting("KSShareAppKey");
  panel.text = kShareText;
  panel.imageName = "icon";
  panel.platforms = {"qq", "qzone", "wxsession", "wxtimeline", "douban", "sina", "tencent", "renren"};
  // The image must be there; the panel is given its name.
  (void)kit::Image::imageNamed(panel.imageName);
  kit::SocialShareClient::shared()->presentSnsIconSheetView(shared_from_this(), std::move(panel));
}
