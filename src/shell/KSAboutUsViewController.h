#pragma once
// The about screen: between a header and a footer from the nib
// "KSAboutUsResouces" it lists the switch that brings the guide overlays
// back, the product introduction, the terms, the software update (in-house
// build) and the feedback screen. The footer offers four contacts, each
// confirmed in an action sheet first.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/KSEdgePanAbleViewController.h"
#include "core/KSViewGuidePageControlModel.h"
#include "kit/controllers/nib.h"
#include "kit/views/label.h"
#include "kit/views/switch.h"
#include "kit/views/table_view.h"

inline constexpr const char* kAboutUsTableViewCellKey = "kAboutUsTableViewCellKey";

// The footer: four buttons tagged 100 (telephone), 101 (web site), 102
// (microblog) and 103 (e-mail).
class KSAboutUsFooterView : public kit::View, public kit::NibConnectable {
 public:
  using DidButtonAction = std::function<void(long tag)>;
  KSAboutUsFooterView();
  const DidButtonAction& didButtonAction() const { return didButtonAction_; }
  void setDidButtonAction(DidButtonAction block) { didButtonAction_ = std::move(block); }
  void buttonsActions(kit::Object* sender);

 private:
  DidButtonAction didButtonAction_;
};

class KSAboutUsViewController : public KSEdgePanAbleViewController,
                                public kit::TableViewDataSource,
                                public kit::TableViewDelegate {
 public:
  static constexpr int kSwitchTag = 100;
  static constexpr int kVersionLabelTag = 100;
  static constexpr int kNewVersionMarkTag = 10086;

  bool isAppstoreVersion() const { return isAppstoreVersion_; }
  const std::vector<std::string>& dateSource();
  const std::shared_ptr<kit::TableView>& tableView();
  const std::shared_ptr<kit::View>& headerView();
  const std::shared_ptr<KSAboutUsFooterView>& footerView();
  std::shared_ptr<kit::Switch> helpSwith() const { return helpSwith_.lock(); }
  std::shared_ptr<kit::Label> versionLabel() const { return versionLabel_.lock(); }
  std::shared_ptr<kit::View> appUpdateFlagView() const { return appUpdateFlagView_.lock(); }
  const std::shared_ptr<KSViewGuidePageControlModel>& guidePageControlModel();

  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;

  std::string versionText();
  void switcherDidValueChanged(kit::Control& sender);
  void AppUpgradeAction();
  void showNoUpdateMessage();
  void didButtonsActionWithIndex(long tag);
  void makePhoneCall();
  void visitOfficialWebsit();
  void visitOfficialWeibo();
  void sendEmail();

  long numberOfRowsInSection(kit::TableView&, long) override;
  std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table,
                                                            const kit::IndexPath& indexPath) override;
  void willDisplayCell(kit::TableView&, kit::TableViewCell& cell, const kit::IndexPath&) override;
  void didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) override;

 private:
  // A top-level object of the nib, made afresh.
  std::shared_ptr<kit::Object> nibObject(size_t index);
  void showDeviceMessage(const std::string& text);
  void bindHelpSwitch();

  bool isAppstoreVersion_ = false;
  std::vector<std::string> dateSource_;
  std::shared_ptr<kit::TableView> tableView_;
  std::shared_ptr<kit::View> headerView_;
  std::shared_ptr<KSAboutUsFooterView> footerView_;
  std::weak_ptr<kit::Switch> helpSwith_;
  std::weak_ptr<kit::Switch> switchWithTarget_;
  std::weak_ptr<kit::Label> versionLabel_;
  std::weak_ptr<kit::View> appUpdateFlagView_;
  std::shared_ptr<KSViewGuidePageControlModel> guidePageControlModel_;
};
