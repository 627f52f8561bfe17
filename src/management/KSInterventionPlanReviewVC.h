#pragma once
// The two plan pages: the page of a year plan and the page of a week plan
// (also the current week), each in a web view. After every load of the
// plan HTML the screen itself put in, the service's page script is read
// from the static web host (time-limited, no redirect elsewhere) and run in
// that same page; a page the plan navigates to gets no script, and a failed,
// late or undecodable read runs nothing and shows nothing.
#include <memory>
#include <string>

#include "core/KSEdgePanAbleViewController.h"
#include "kit/web/web_view.h"
#include "management/KSInterventionPlanModels.h"

inline constexpr const char* kPlanScriptPath = "/resource/app/ios/js/base.js";

// Loads plan pages into a web view and runs the page script after each.
class KSInterventionPlanPageLoader {
 public:
  static constexpr double kDefaultScriptTimeLimit = 15;
  // The script read's limit in seconds (tests shorten it); 0: the default.
  static void setScriptTimeLimit(double seconds);
  static double scriptTimeLimit();

  // Loads the HTML (empty for none) with the bundle's folder as base.
  void pasteHTMLOntoWebView(const std::shared_ptr<kit::WebView>& webView, const std::optional<std::string>& html);
  // From the web view's finished-load callback.
  void webViewDidStartLoad(kit::WebView& webView);
  void webViewDidFinishLoad(kit::WebView& webView);

 private:
  bool ownLoadPending_ = false;
  uint64_t loadsStarted_ = 0;
  std::shared_ptr<uint64_t> currentLoad_ = std::make_shared<uint64_t>(0);
};

class KSInterventionYearPlanReviewVC : public KSEdgePanAbleViewController, public kit::WebViewDelegate {
 public:
  KSInterventionYearPlanReviewVC();
  const KSInterventionYearPlanModelPtr& yearPlanModel() const { return yearPlanModel_; }
  void setYearPlanModel(KSInterventionYearPlanModelPtr model) { yearPlanModel_ = std::move(model); }
  const std::shared_ptr<kit::WebView>& weekPlanDisplayWebView();

  void loadView() override;
  void viewDidLoad() override;
  // Shows the held plan's page, fetching it first when it is empty.
  void didMoveToParentViewController(kit::ViewController* parent) override;
  void pasteYearPlanDataOntoView();
  void webViewDidStartLoad(kit::WebView& webView) override { loader_.webViewDidStartLoad(webView); }
  void webViewDidFinishLoad(kit::WebView& webView) override { loader_.webViewDidFinishLoad(webView); }

 private:
  KSInterventionYearPlanModelPtr yearPlanModel_;
  std::shared_ptr<kit::WebView> webView_;
  KSInterventionPlanPageLoader loader_;
};

class KSInterventionWeekPlanReviewVC : public KSEdgePanAbleViewController, public kit::WebViewDelegate {
 public:
  KSInterventionWeekPlanReviewVC();
  const KSInterventionWeekPlanModelPtr& weekPlanModel() const { return weekPlanModel_; }
  void setWeekPlanModel(KSInterventionWeekPlanModelPtr model) { weekPlanModel_ = std::move(model); }
  const std::shared_ptr<kit::WebView>& weekPlanDisplayWebView();

  void loadView() override;
  void didMoveToParentViewController(kit::ViewController* parent) override;
  void webViewDidStartLoad(kit::WebView& webView) override { loader_.webViewDidStartLoad(webView); }
  void webViewDidFinishLoad(kit::WebView& webView) override { loader_.webViewDidFinishLoad(webView); }
  // The current week's page ("当前周暂无干预计划" and an empty page when it fails).
  void startShowCurrentWeekOfYearPlan();
  void pasteWeekPlanDetailOntoView();

 private:
  KSInterventionWeekPlanModelPtr weekPlanModel_;
  std::shared_ptr<kit::WebView> webView_;
  KSInterventionPlanPageLoader loader_;
};
