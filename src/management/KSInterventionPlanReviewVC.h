#pragma once
// The two plan pages: the page of a year plan and the page of a week plan
// (also the current week), each in a web view. After every load of the
// plan HTML the screen itself put in, the service's page script is read
// from the static web host (time-limited, no redirect elsewhere) and run in
// that same page; a page the plan navigates to gets no script, and a failed,
// late or undecodable read runs nothing and shows nothing.
#include <functional>
#include <memory>
#include <optional>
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

// What both plan pages share: the web view, the page loader and showing a
// page that is fetched first when its model holds none.
class KSInterventionPlanReviewBase : public KSEdgePanAbleViewController, public kit::WebViewDelegate {
 public:
  const std::shared_ptr<kit::WebView>& weekPlanDisplayWebView();
  void loadView() override;
  void webViewDidStartLoad(kit::WebView& webView) override { loader_.webViewDidStartLoad(webView); }
  void webViewDidFinishLoad(kit::WebView& webView) override { loader_.webViewDidFinishLoad(webView); }

 protected:
  using Fetch = std::function<void(std::function<void(const kit::OptError&)>)>;
  // Shows `page` at once, or runs `fetch` under a progress overlay and shows
  // the page after it (`failureText` in place of the error's own, if given).
  void showPage(const std::optional<std::string>& page, const Fetch& fetch, const std::string& failureText,
                bool showPageAfterFailure);
  virtual std::optional<std::string> pageText() const = 0;
  void pastePage() { loader_.pasteHTMLOntoWebView(weekPlanDisplayWebView(), pageText()); }

 private:
  std::shared_ptr<kit::WebView> webView_;
  KSInterventionPlanPageLoader loader_;
};

class KSInterventionYearPlanReviewVC : public KSInterventionPlanReviewBase {
 public:
  const KSInterventionYearPlanModelPtr& yearPlanModel() const { return yearPlanModel_; }
  void setYearPlanModel(KSInterventionYearPlanModelPtr model) { yearPlanModel_ = std::move(model); }

  void viewDidLoad() override;
  // Shows the held plan's page, fetching it first when it is empty.
  void didMoveToParentViewController(kit::ViewController* parent) override;
  void pasteYearPlanDataOntoView() { pastePage(); }

 protected:
  std::optional<std::string> pageText() const override {
    return yearPlanModel_ ? yearPlanModel_->yearPlanDetail : std::nullopt;
  }

 private:
  KSInterventionYearPlanModelPtr yearPlanModel_;
};

class KSInterventionWeekPlanReviewVC : public KSInterventionPlanReviewBase {
 public:
  const KSInterventionWeekPlanModelPtr& weekPlanModel() const { return weekPlanModel_; }
  void setWeekPlanModel(KSInterventionWeekPlanModelPtr model) { weekPlanModel_ = std::move(model); }

  void didMoveToParentViewController(kit::ViewController* parent) override;
  // The current week's page ("当前周暂无干预计划" and an empty page when it fails).
  void startShowCurrentWeekOfYearPlan();
  void pasteWeekPlanDetailOntoView() { pastePage(); }

 protected:
  std::optional<std::string> pageText() const override {
    return weekPlanModel_ ? weekPlanModel_->weekPlanHTMLText : std::nullopt;
  }

 private:
  KSInterventionWeekPlanModelPtr weekPlanModel_;
};
