/*
 * Shows the about screen as a table whose rows act by position, with a header and footer from a
 * nib. loadView first decides whether this is the App Store build, because dateSource builds its
 * row list once from that flag and the cell and selection code read row 3 differently by it. The
 * guide switch lives in a cell the table makes in its own time, so bindHelpSwitch is called both
 * from there and on each appearance. Footer buttons report a tag, which picks a contact, asks for
 * confirmation in a sheet and then opens the matching address.
 */
#include "shell/KSAboutUsViewController.h"

#include <mutex>

#include "core/KSAPPUpgradeModel.h"
#include "core/KSAppConfiguration.h"
#include "core/KSAppDelegateInterface.h"
#include "core/KSDataHelper.h"
#include "core/KSProtocolAgreementViewController.h"
#include "core/KSUserModel.h"
#include "kit/app/application.h"
#include "kit/components/progress_hud.h"
#include "kit/components/top_bar_message.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/tab_bar_controller.h"
#include "kit/foundation/bundle.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/table_view_cell.h"
#include "shell/KSFeedbackViewController.h"
#include "shell/KSStarterPagesViewController.h"
#include "shell/KSUpdateDownload.h"
#include "ui/SimplifyActionSheet.h"
#include "ui/SimplifyAlertView.h"
#include "ui/UIView+ViewDraw.h"

namespace {

constexpr const char* kNibName = "KSAboutUsResouces";
// Positions in the nib's list of top-level objects, so the order must match the nib; a wrong type
// at a position fails the cast and the caller uses its fallback.
enum NibObject : size_t { kHeader = 0, kFooter = 1, kGuideCell = 2, kUpdateCell = 3 };

void registerFooterClass() {
  static std::once_flag once;
  std::call_once(once, [] { kit::ClassRegistry::shared().registerClass<KSAboutUsFooterView>("KSAboutUsFooterView"); });
}

std::string contact(const char* key) { return KSAppConfiguration::setting(key); }

}  // namespace

// --- Footer ---

KSAboutUsFooterView::KSAboutUsFooterView() {
  bindAction("buttonsActions:", [this](kit::Object* sender) { buttonsActions(sender); });
}

void KSAboutUsFooterView::buttonsActions(kit::Object* sender) {
  auto* view = dynamic_cast<kit::View*>(sender);
  if (view && didButtonAction_) didButtonAction_(view->tag());
}

// --- Screen ---

const std::vector<std::string>& KSAboutUsViewController::dateSource() {
  // Built once, so isAppstoreVersion_ must be settled before the first call. With the update row
  // the list has five entries and feedback is row 4; without it there are four and feedback moves
  // up to row 3.
  if (dateSource_.empty()) {
    dateSource_ = {"指引帮助", "产品介绍", "服务条款"};
    if (!isAppstoreVersion_) dateSource_.push_back("软件更新");
    dateSource_.push_back("用户反馈");
  }
  return dateSource_;
}

// Asks the loader again on every call and picks one object from the result, so a caller that needs
// the same object later must keep it, as headerView and footerView do. Null when the nib is
// missing or has too few objects.
std::shared_ptr<kit::Object> KSAboutUsViewController::nibObject(size_t index) {
  registerFooterClass();
  auto contents = kit::NibLoader::loadNibNamed(kNibName, nullptr);
  if (!contents || contents->topLevelObjects.size() <= index) return nullptr;
  return contents->topLevelObjects[index];
}

const std::shared_ptr<kit::View>& KSAboutUsViewController::headerView() {
  if (!headerView_) headerView_ = std::dynamic_pointer_cast<kit::View>(nibObject(kHeader));
  // An empty view is used when the nib gives none, so callers may use the result without a check.
  if (!headerView_) headerView_ = std::make_shared<kit::View>();
  return headerView_;
}

const std::shared_ptr<KSAboutUsFooterView>& KSAboutUsViewController::footerView() {
  if (!footerView_) footerView_ = std::dynamic_pointer_cast<KSAboutUsFooterView>(nibObject(kFooter));
  if (!footerView_) footerView_ = std::make_shared<KSAboutUsFooterView>();
  return footerView_;
}

const std::shared_ptr<kit::TableView>& KSAboutUsViewController::tableView() {
  if (tableView_) return tableView_;
  tableView_ = std::make_shared<kit::TableView>(view()->bounds(), kit::TableViewStyle::Plain);
  UIViewViewDraw::drawCommonBackGroundColor(*tableView_);
  tableView_->setDelegate(weakAs<KSAboutUsViewController>());
  tableView_->setDataSource(weakAs<KSAboutUsViewController>());
  return tableView_;
}

const std::shared_ptr<KSViewGuidePageControlModel>& KSAboutUsViewController::guidePageControlModel() {
  if (!guidePageControlModel_) guidePageControlModel_ = std::make_shared<KSViewGuidePageControlModel>();
  return guidePageControlModel_;
}

void KSAboutUsViewController::loadView() {
  KSEdgePanAbleViewController::loadView();
  const std::string store = KSAppConfiguration::appStoreBundleIdentifier();
  // An empty identifier in the configuration counts as not the App Store build, so the update row
  // is shown. This has to come before the table gets its data source.
  isAppstoreVersion_ = !store.empty() && kit::Bundle::mainBundle()->bundleIdentifier() == store;
  auto table = tableView();
  view()->addSubview(table);
  table->registerClass<kit::TableViewCell>(kAboutUsTableViewCellKey);
  kit::Rect frame = table->frame();
  frame.size.height -= 44 + 20;
  table->setFrame(frame);
  UIViewViewDraw::drawCommonBackGroundColor(*headerView());
  UIViewViewDraw::drawCommonBackGroundColor(*footerView());
  table->setTableHeaderView(headerView());
  table->setTableFooterView(footerView());
}

void KSAboutUsViewController::viewDidLoad() {
  KSEdgePanAbleViewController::viewDidLoad();
  setTitle("关于我们");
  UIViewViewDraw::drawCommonBackGroundColor(*view());
  std::weak_ptr<KSAboutUsViewController> weak = weakAs<KSAboutUsViewController>();
  // The footer belongs to the screen and keeps this callback, so a strong pointer here would be a
  // cycle that keeps both alive.
  footerView()->setDidButtonAction([weak](long tag) {
    if (auto self = weak.lock()) self->didButtonsActionWithIndex(tag);
  });
}

void KSAboutUsViewController::viewDidAppear(bool animated) {
  KSEdgePanAbleViewController::viewDidAppear(animated);
  bindHelpSwitch();
  KSDataHelper::sharedInstance()->guideControlModel()->showGuidePageForClass(className(), [](bool) {});
}

// The switch is a trigger: on while no guide has been shown, and turning it
// on brings every guide back. The table may make its cell after the screen
// appeared, so the cell binds it too.
void KSAboutUsViewController::bindHelpSwitch() {
  auto helpSwitch = helpSwith();
  if (!helpSwitch) return;
  // Remembers the switch that already has the handler. Without this test each appearance would add
  // another one and a single flip would run it several times; a switch from a newly made cell
  // differs and gets its own.
  if (switchWithTarget_.lock() != helpSwitch) {
    std::weak_ptr<KSAboutUsViewController> weak = weakAs<KSAboutUsViewController>();
    helpSwitch->addTarget(
        weak,
        [weak](kit::Control& sender) {
          if (auto self = weak.lock()) self->switcherDidValueChanged(sender);
        },
        kit::ControlEventValueChanged);
    switchWithTarget_ = helpSwitch;
  }
  helpSwitch->setOn(!guidePageControlModel()->hasEverShownGuidePages());
}

std::string KSAboutUsViewController::versionText() {
  return "Kestova " + KSAPPUpgradeModel::sharedInstance()->localShortVersion();
}

long KSAboutUsViewController::numberOfRowsInSection(kit::TableView&, long) {
  return static_cast<long>(dateSource().size());
}

std::shared_ptr<kit::TableViewCell> KSAboutUsViewController::cellForRowAtIndexPath(kit::TableView& table,
                                                                                   const kit::IndexPath& indexPath) {
  std::shared_ptr<kit::TableViewCell> cell;
  if (indexPath.row == 0) {
    cell = std::dynamic_pointer_cast<kit::TableViewCell>(nibObject(kGuideCell));
    if (cell) {
      helpSwith_ = std::dynamic_pointer_cast<kit::Switch>(cell->contentView()->viewWithTag(kSwitchTag));
      bindHelpSwitch();
      cell->setAccessoryType(kit::TableViewCellAccessoryType::None);
    }
  } else if (!isAppstoreVersion_ && indexPath.row == 3) {
    // Row 3 is the update row only outside the App Store build; in that build it is feedback and
    // gets the plain cell below.
    cell = std::dynamic_pointer_cast<kit::TableViewCell>(nibObject(kUpdateCell));
    if (cell) {
      auto label = std::dynamic_pointer_cast<kit::Label>(cell->contentView()->viewWithTag(kVersionLabelTag));
      if (label) label->setText(versionText());
      versionLabel_ = label;
      auto mark = cell->contentView()->viewWithTag(kNewVersionMarkTag);
      if (mark) mark->setHidden(!KSAPPUpgradeModel::sharedInstance()->isNewerVersionExist());
      appUpdateFlagView_ = mark;
      cell->setAccessoryType(kit::TableViewCellAccessoryType::None);
    }
  }
  // Ordinary rows come here, and so do rows 0 and 3 when their nib cell could not be loaded, so
  // each row still gets a cell.
  if (!cell) {
    cell = table.dequeueReusableCellWithIdentifier(kAboutUsTableViewCellKey, indexPath);
    if (!cell) cell = std::make_shared<kit::TableViewCell>();
    cell->setAccessoryType(kit::TableViewCellAccessoryType::DisclosureIndicator);
  }
  // Nib cells take their title from the list too. The row is in range because the row count comes
  // from the same list.
  cell->textLabel()->setText(dateSource()[indexPath.row]);
  return cell;
}

void KSAboutUsViewController::willDisplayCell(kit::TableView&, kit::TableViewCell& cell, const kit::IndexPath&) {
  cell.setBackgroundColor(kit::Color::whiteColor());
}

void KSAboutUsViewController::didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  // Feedback is the last row in both lists, so it is tested before row 3: in a four-row list row 3
  // is feedback, in a five-row list it falls through to the upgrade check. Row 0 matches nothing,
  // as its switch does the work.
  const long last = static_cast<long>(dateSource().size()) - 1;
  auto delegate = KSAppDelegateInterface::sharedDelegate();
  if (indexPath.row == 1) {
    if (auto tabs = delegate ? delegate->tabBarController() : nullptr)
      tabs->presentViewController(std::make_shared<KSStarterPagesViewController>(), true);
  } else if (indexPath.row == 2) {
    if (auto navigation = navigationController())
      navigation->pushViewController(std::make_shared<KSProtocolAgreementViewController>(), true);
  } else if (indexPath.row == last) {
    std::weak_ptr<KSAboutUsViewController> weak = weakAs<KSAboutUsViewController>();
    KSUserModel::currentUser()->operationAuthorizeWithFinishBlock(
        [weak](bool authorized) {
          // The answer may come after the screen has closed, hence the weak pointer; without
          // authorization nothing is pushed.
          auto self = weak.lock();
          if (!self || !authorized) return;
          if (auto navigation = self->navigationController())
            navigation->pushViewController(std::make_shared<KSFeedbackViewController>(), true);
        },
        false);
  } else if (!isAppstoreVersion_ && indexPath.row == 3) {
    AppUpgradeAction();
  }
}

void KSAboutUsViewController::switcherDidValueChanged(kit::Control& sender) {
  auto* helpSwitch = dynamic_cast<kit::Switch*>(&sender);
  // Turning it off leaves the guides alone; the next bindHelpSwitch sets the switch from the model
  // again.
  if (helpSwitch && helpSwitch->isOn()) guidePageControlModel()->resetAllGuidePages();
}

void KSAboutUsViewController::AppUpgradeAction() {
  auto navigation = navigationController();
  auto host = navigation ? navigation->view() : view();
  kit::ProgressHUD::showHUDAddedTo(host, true);
  std::weak_ptr<KSAboutUsViewController> weak = weakAs<KSAboutUsViewController>();
  std::weak_ptr<kit::View> weakHost = host;
  auto upgrade = KSAPPUpgradeModel::sharedInstance();
  upgrade->checkUpgradeInfoFromServerWithCompletionHandler([weak, weakHost](bool, bool, const kit::OptError& error) {
    // No early return when the screen is gone: the progress view sits on the host, which can be
    // the navigation view and outlive the screen, and is only taken down at the end of this block.
    auto self = weak.lock();
    if (error) {
      KSDataHelper::tipsAlertWithTitle("版本检测结果：", error->localizedDescription, "取消");
    } else if (self && !self->isAppstoreVersion_) {
      auto model = KSAPPUpgradeModel::sharedInstance();
      if (model->isNewerVersionExist()) {
        SimplifyAlertView::alertWithTitle(
            "检测到新版本", model->versionSummary.value_or(""),
            [](long buttonIndex) {
              // Index 0 is the cancel button and 1 the first of the others.
              if (buttonIndex == 1) KSOpenUpdateDownloadAddress();
            },
            "暂不更新", std::vector<kit::Value>{kit::Value("去更新")});
      } else {
        self->showNoUpdateMessage();
      }
    }
    if (auto host = weakHost.lock()) kit::ProgressHUD::hideAllHUDsForView(host, true);
  });
}

void KSAboutUsViewController::showNoUpdateMessage() {
  SimplifyAlertView::alertWithTitle("版本检测", "当前已经是最新版本", nullptr, "确定", std::vector<kit::Value>{});
}

void KSAboutUsViewController::didButtonsActionWithIndex(long tag) {
  struct Contact {
    long tag;
    const char* title;
    std::string button;
    void (KSAboutUsViewController::*action)();
  };
  // Tags are the ones the footer's buttons send. Tag 100, for instance, offers to call
  // KSServiceTelephone and runs makePhoneCall once confirmed; a tag not listed does nothing.
  // Button texts are made on each call from the current setting.
  const Contact contacts[] = {
      {100, "是否确认拨打电话？", "拨打" + contact("KSServiceTelephone"), &KSAboutUsViewController::makePhoneCall},
      {101, "是否确认访问官方网址？", "访问" + contact("KSServiceWebsite"),
       &KSAboutUsViewController::visitOfficialWebsit},
      {102, "是否确认访问官方微博？", "访问" + contact("KSServiceWeibo"), &KSAboutUsViewController::visitOfficialWeibo},
      {103, "是否确认发送邮件？", "发送邮件至" + contact("KSServiceEmail"), &KSAboutUsViewController::sendEmail},
  };
  for (const Contact& c : contacts) {
    if (c.tag != tag) continue;
    auto delegate = KSAppDelegateInterface::sharedDelegate();
    auto tabs = delegate ? delegate->tabBarController() : nullptr;
    std::weak_ptr<KSAboutUsViewController> weak = weakAs<KSAboutUsViewController>();
    // Copied because the array may be gone by the time the sheet answers.
    auto action = c.action;
    SimplifyActionSheet::actionSheetWithTitle(
        c.title, std::vector<std::string>{c.button, "取消"},
        [tabs](const std::shared_ptr<kit::ActionSheet>& sheet) {
          if (tabs) sheet->showFromTabBar(tabs->tabBar());
        },
        [weak, action](long index, const std::string&) {
          auto self = weak.lock();
          // Button 0 is the contact's, 1 is cancel.
          if (self && index == 0) ((*self).*action)();
        },
        0, 1);
    return;
  }
}

void KSAboutUsViewController::showDeviceMessage(const std::string& text) {
  std::weak_ptr<KSAboutUsViewController> weak = weakAs<KSAboutUsViewController>();
  // Queued on the main loop rather than shown within the call, so the screen is looked up again
  // when its turn comes.
  kit::dispatchMain([weak, text] {
    if (auto self = weak.lock()) kit::TopBarMessage::showInView(self->view(), 0, text);
  });
}

// The system offers the call for a "tel:" address it can open.
void KSAboutUsViewController::makePhoneCall() {
  const std::string url = "tel:" + contact("KSServiceTelephone");
  auto app = kit::Application::sharedApplication();
  // openURL is tried only if the address can be opened, and a refusal by either shows the message.
  if (!app->canOpenURL(url) || !app->openURL(url)) showDeviceMessage("您的设备不支持拨打电话！");
}

void KSAboutUsViewController::visitOfficialWebsit() {
  kit::Application::sharedApplication()->openURL(contact("KSServiceWebsite"));
}

void KSAboutUsViewController::visitOfficialWeibo() {
  kit::Application::sharedApplication()->openURL(contact("KSServiceWeibo"));
}

void KSAboutUsViewController::sendEmail() {
  const std::string url = "mailto:" + contact("KSServiceEmail");
  if (!kit::Application::sharedApplication()->openURL(url))
    kit::TopBarMessage::showInView(view(), 0, "您的设备不支持发送邮件");
}
