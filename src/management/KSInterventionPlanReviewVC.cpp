/*
 * Shows a plan's HTML in a web view and, once that page has loaded, fetches a script and runs it
 * there. A screen gives showPage its model's page and a fetch to use when there is none; pastePage
 * then reads the text from the model through pageText, so a fetch must fill the model before
 * calling its block. A flag set on pasting marks the load that gets the script, and a load counter
 * lets a late script reply find out that its page has been replaced.
 */
#include "management/KSInterventionPlanReviewVC.h"

#include <mutex>

#include "core/KSAppConfiguration.h"
#include "kit/components/progress_hud.h"
#include "kit/components/top_bar_message.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/generation.h"
#include "kit/foundation/shared.h"
#include "kit/foundation/text.h"
#include "kit/net/resource_get.h"

namespace {

double& scriptTimeLimitOverride() {
  static double seconds = 0;
  return seconds;
}

std::optional<kit::URL> bundleFolderURL() {
  std::string folder = kit::Bundle::mainBundle()->resourcePath().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return kit::URL::withString("file://" + folder);
}

void showMessage(kit::ViewController& screen, const std::string& text) {
  // The message is dropped while the screen has no loaded view to show it in.
  if (screen.isViewLoaded()) kit::TopBarMessage::showInView(screen.view(), 0, text);
}

}  // namespace

// ---- the page loader ----

void KSInterventionPlanPageLoader::setScriptTimeLimit(double seconds) {
  static std::once_flag registered;
  // Registered once however often the limit is set; the shared reset then puts the override back
  // to 0, which means the default.
  std::call_once(registered, [] { kit::registerSharedReset([] { scriptTimeLimitOverride() = 0; }); });
  scriptTimeLimitOverride() = seconds;
}

double KSInterventionPlanPageLoader::scriptTimeLimit() {
  // Zero and negative values fall back to the default: 0 and -1 both give 15, while 0.2 stays 0.2.
  return scriptTimeLimitOverride() > 0 ? scriptTimeLimitOverride() : kDefaultScriptTimeLimit;
}

void KSInterventionPlanPageLoader::pasteHTMLOntoWebView(const std::shared_ptr<kit::WebView>& webView,
                                                        const std::optional<std::string>& html) {
  if (!webView) return;
  // Set before the load begins, so that the finish callback finds it even if it comes during
  // loadHTMLString.
  ownLoadPending_ = true;
  webView->loadHTMLString(html.value_or(""), bundleFolderURL());
}

void KSInterventionPlanPageLoader::webViewDidStartLoad(kit::WebView&) {
  // Numbers every load, including those the page starts itself. If the pasted page is load 1 and a
  // link starts load 2 before the script arrives, the reply compares 1 with 2 and runs nothing.
  ++loadsStarted_;
  *currentLoad_ = loadsStarted_;
}

void KSInterventionPlanPageLoader::webViewDidFinishLoad(kit::WebView& webView) {
  // Only the plan page this screen put in gets the script, and only while
  // that page is still the one shown when the script arrives.
  if (!ownLoadPending_) return;
  // Cleared before the host check and the request, so one paste leads to at most one script read.
  ownLoadPending_ = false;
  const uint64_t load = *currentLoad_;
  // The counter is held weakly and the web view strongly: the web view lives until the reply, but
  // once the loader is gone the lock fails and the script is not run.
  std::weak_ptr<uint64_t> current = currentLoad_;
  auto view = webView.sharedAs<kit::WebView>();
  const std::string host = KSAppConfiguration::staticWebHost();
  if (host.empty()) return;
  // The script worker starts while the script is fetched.
  kit::WebView::prepareScriptWorker();
  kit::getResourceWithinOrigin(
      *kit::HttpClient::shared(), host + kPlanScriptPath, scriptTimeLimit(),
      [view, load, current](const std::optional<std::string>& body, const kit::OptError& error) {
        auto shown = current.lock();
        if (error || !body || !shown || *shown != load) return;
        if (!kit::isValidUtf8(*body)) return;
        // The static host's script runs away from the main thread, bounded in time.
        view->evaluateJavaScript(*body);
      });
}

// ---- the pages ----

const std::shared_ptr<kit::WebView>& KSInterventionPlanReviewBase::weekPlanDisplayWebView() {
  // Created on first use, because the delegate needs sharedAs and so the screen must already be
  // owned by a shared_ptr; do not call this from a constructor. The 100 by 100 frame is a
  // placeholder that the show methods replace with the view's frame.
  if (!webView_) {
    webView_ = std::make_shared<kit::WebView>(kit::Rect{0, 0, 100, 100});
    webView_->setScalesPageToFit(true);
    webView_->setDelegate(std::static_pointer_cast<kit::WebViewDelegate>(sharedAs<KSInterventionPlanReviewBase>()));
  }
  return webView_;
}

void KSInterventionPlanReviewBase::loadView() {
  KSEdgePanAbleViewController::loadView();
  view()->addSubview(weekPlanDisplayWebView());
}

void KSInterventionPlanReviewBase::showPage(const std::optional<std::string>& page, const Fetch& fetch,
                                            const std::string& failureText, bool showPageAfterFailure) {
  if (page && !page->empty()) {
    pastePage();
    return;
  }
  kit::ProgressHUD::showHUDAddedTo(view(), true);
  auto weakSelf = weakAs<KSInterventionPlanReviewBase>();
  fetch([weakSelf, failureText, showPageAfterFailure](const kit::OptError& error) {
    auto self = weakSelf.lock();
    if (!self) return;
    // A stale reply belongs to a session that is gone, so only the overlay is removed: no message,
    // and no page even when showPageAfterFailure is set.
    if (kit::isStaleReply(error)) {
      kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
      return;
    }
    if (error) showMessage(*self, failureText.empty() ? error->localizedDescription : failureText);
    if (!error || showPageAfterFailure) self->pastePage();
    kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
  });
}

void KSInterventionYearPlanReviewVC::viewDidLoad() {
  KSEdgePanAbleViewController::viewDidLoad();
  view()->setBackgroundColor(kit::Color::whiteColor());
}

void KSInterventionYearPlanReviewVC::didMoveToParentViewController(kit::ViewController* parent) {
  KSEdgePanAbleViewController::didMoveToParentViewController(parent);
  // Setting a model shows nothing by itself. The plan screen sets the model first and then calls
  // this method again by hand; without a parent or a model it does nothing.
  if (!parent || !yearPlanModel_) return;
  auto model = yearPlanModel_;
  showPage(
      model->yearPlanDetail, [model](auto done) { model->fetchYearPlanDetailWithCompletionHandler(done); }, "", false);
  weekPlanDisplayWebView()->setFrame(view()->frame());
}

void KSInterventionWeekPlanReviewVC::didMoveToParentViewController(kit::ViewController* parent) {
  KSEdgePanAbleViewController::didMoveToParentViewController(parent);
  if (!parent || !weekPlanModel_) return;
  auto model = weekPlanModel_;
  // The empty failure text makes showPage display the error's own description, and the false
  // leaves the web view as it was after a failure.
  showPage(
      model->weekPlanHTMLText, [model](auto done) { model->fetchWeekPlanDetailWithCompletionHandler(done); }, "",
      false);
  weekPlanDisplayWebView()->setFrame(view()->frame());
}

void KSInterventionWeekPlanReviewVC::startShowCurrentWeekOfYearPlan() {
  weekPlanDisplayWebView()->setFrame(view()->frame());
  if (!weekPlanModel_) return;
  auto model = weekPlanModel_;
  // The final true pastes the model's page after a failure as well. For a new model that page is
  // empty, so the web view is blanked under the message.
  showPage(
      model->weekPlanHTMLText,
      [model](auto done) { model->fetchCurrentWeekPlanForThisYearWithCompletionHandler(done); }, "当前周暂无干预计划",
      true);
}
