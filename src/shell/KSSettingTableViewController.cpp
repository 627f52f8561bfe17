/*
 * Builds the settings tab from one static table of sections and rows: the counts, titles, tap
 * handling and index lookups read that table, so they stay in step. A tap is resolved to its row
 * and then clears the picture cache, pushes a screen at once, or pushes it after the login check.
 * The cache size and the logout footer are worked out while the table loads, so a change in either
 * shows only after a reload. Work that ends later holds the controller weakly and skips its part
 * once the controller is gone.
 */
#include "shell/KSSettingTableViewController.h"

#include <cstdio>
#include <mutex>

#include "content/KSCommonSenseSubscribleController.h"
#include "core/KSAppDelegateInterface.h"
#include "core/KSChangePwdViewController.h"
#include "core/KSUserModel.h"
#include "kit/components/progress_hud.h"
#include "kit/components/push_client.h"
#include "kit/components/remote_image.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/nib.h"
#include "kit/controllers/storyboard.h"
#include "kit/controllers/tab_bar_controller.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/image_view.h"
#include "kit/views/window.h"
#include "shell/KSAboutUsViewController.h"
#include "shell/KSAppPopViewController.h"
#include "shell/KSShellColors.h"
#include "ui/SimplifyActionSheet.h"
#include "ui/UIView+ViewDraw.h"

namespace {

// A screen of another part of the application by its class name, or a
// plain screen with its title until that part provides it.
kit::ViewControllerPtr screenNamed(const std::string& className, const std::string& title,
                                   const kit::Value& entry = kit::Value::object()) {
  // The cast gives null when the registry makes nothing and also when it makes something that is
  // not a view controller, so both cases end in the plain titled screen and callers get a non-null
  // result. The title is used only for that plain screen, and the entry only for the registered
  // class.
  auto& registry = kit::ClassRegistry::shared();
  kit::ViewControllerPtr screen;
  if (registry.hasClass(className))
    screen = std::dynamic_pointer_cast<kit::ViewController>(registry.make(className, entry));
  if (!screen) {
    screen = std::make_shared<kit::ViewController>();
    screen->setTitle(title);
  }
  return screen;
}

// The initial screen of the "SynchronRemind" storyboard.
kit::ViewControllerPtr synchronRemindScreen() {
  // A storyboard that is not found and one without an initial screen both lead to the lookup by
  // class name, which ends in a plain screen at worst.
  auto storyboard = kit::Storyboard::storyboardWithName("SynchronRemind");
  kit::ViewControllerPtr screen = storyboard ? storyboard->instantiateInitialViewController() : nullptr;
  return screen ? screen : screenNamed("SynchronRemind", "自我计划");
}

double screenWidth() {
  // The screen's width in the current orientation.
  return kit::Screen::mainScreen()->bounds().size.width;
}

}  // namespace

// --- Cache cell ---

std::shared_ptr<KSClearCacheTableCell> KSClearCacheTableCell::make(kit::TableViewCellStyle style,
                                                                   const std::string& reuseIdentifier) {
  // The inherited constructor adds no label, so a cell has to be made here for its size text to be
  // on screen.
  auto cell = std::make_shared<KSClearCacheTableCell>(style, reuseIdentifier);
  cell->addSubview(cell->cacheSizeLabel());
  return cell;
}

const std::shared_ptr<kit::Label>& KSClearCacheTableCell::cacheSizeLabel() {
  if (cacheSizeLabel_) return cacheSizeLabel_;
  // The label is placed from the cell's bounds at the first call: in a cell 320 wide it starts at
  // 200 and ends at 300, leaving 20 free on the right. The flexible left margin keeps that gap
  // when the cell later gets another width.
  const kit::Rect bounds = this->bounds();
  cacheSizeLabel_ = UIViewViewDraw::labelWithFrame(
      {bounds.size.width - 120, 0, 100, bounds.size.height}, "", kit::Font::systemFontOfSize(15),
      kit::Color::darkGrayColor(), false,
      [](const std::shared_ptr<kit::Label>& label) { label->setTextAlignment(kit::TextAlignment::Right); });
  cacheSizeLabel_->setAutoresizingMask(kit::ViewAutoresizingFlexibleLeftMargin | kit::ViewAutoresizingFlexibleHeight);
  return cacheSizeLabel_;
}

// --- Screen ---

void KSSettingTableViewController::registerClass() {
  static std::once_flag once;
  // Repeated calls register the class only once. The maker is spelled out because the screen needs
  // the grouped style as a constructor argument.
  std::call_once(once, [] {
    kit::ClassRegistry::shared().registerClass("KSSettingTableViewController", [] {
      return std::static_pointer_cast<kit::Object>(
          std::make_shared<KSSettingTableViewController>(kit::TableViewStyle::Grouped));
    });
  });
}

// The table is built on the first call and lives until the program ends, so the row pointers given
// out by rowAt stay valid. The entries that open a screen are plain function pointers, hence
// lambdas without captures. The footer methods test for section 1, so the member section has to
// stay second for the logout button to stand under it.
const std::vector<KSSettingSection>& KSSettingTableViewController::sections() {
  using Id = KSSettingRowId;
  static const std::vector<KSSettingSection> table = {
      {"软件设置",
       {{Id::DataInput, "数据录入方式", false,
         [] {
           return screenNamed("KSDataInputConfigTableViewController", "数据录入方式", kit::Value{{"style", "plain"}});
         }},
        {Id::AboutUs, "关于我们", false,
         []() -> kit::ViewControllerPtr { return std::make_shared<KSAboutUsViewController>(); }}}},
      {"会员设置",
       {{Id::SelfPlan, "自我计划", true, [] { return synchronRemindScreen(); }},
        {Id::Subscription, "资讯订阅", true,
         []() -> kit::ViewControllerPtr { return std::make_shared<KSCommonSenseSubscribleController>(); }},
        {Id::Location, "定位服务", false, [] { return screenNamed("KSLocationSelfViewController", "定位服务"); }},
        {Id::ChangePassword, "修改密码", true,
         []() -> kit::ViewControllerPtr { return std::make_shared<KSChangePwdViewController>(); }},
        {Id::ClearCache, "清理缓存", false, nullptr},
        {Id::Recommend, "向他人推荐", false,
         []() -> kit::ViewControllerPtr { return std::make_shared<KSAppPopViewController>(); }}}},
  };
  return table;
}

// Gives null for a position outside the table, which callers must check. The second section has
// six rows, so row 5 is its last and row 6 gives null.
const KSSettingRow* KSSettingTableViewController::rowAt(const kit::IndexPath& indexPath) {
  const auto& all = sections();
  if (indexPath.section < 0 || indexPath.section >= static_cast<long>(all.size())) return nullptr;
  const auto& rows = all[indexPath.section].rows;
  return indexPath.row >= 0 && indexPath.row < static_cast<long>(rows.size()) ? &rows[indexPath.row] : nullptr;
}

// Searches the table in order and returns the first match, for example section 1, row 4 for
// ClearCache. An id without a row gives -1, -1, which rowAt turns into null.
kit::IndexPath KSSettingTableViewController::indexPathOfRow(KSSettingRowId id) {
  const auto& all = sections();
  for (size_t section = 0; section < all.size(); ++section)
    for (size_t row = 0; row < all[section].rows.size(); ++row)
      if (all[section].rows[row].id == id)
        return kit::IndexPath::indexPathForRow(static_cast<long>(row), static_cast<long>(section));
  return kit::IndexPath::indexPathForRow(-1, -1);
}

const std::shared_ptr<kit::Button>& KSSettingTableViewController::logoutButton() {
  if (logoutButton_) return logoutButton_;
  // The controller owns the button and the button owns its action, so a strong capture here would
  // keep both alive for good.
  std::weak_ptr<KSSettingTableViewController> weak = weakAs<KSSettingTableViewController>();
  logoutButton_ = UIViewViewDraw::buttonWithOriginNoramlBKImageName(
      {0, 0}, weak, "退出登录",
      [weak](kit::Control&) {
        if (auto self = weak.lock()) self->logoutButtonAction();
      },
      "login_logout_btn_n", "login_logout_btn_n", "", [](const std::shared_ptr<kit::Button>&) {});
  return logoutButton_;
}

const std::shared_ptr<kit::View>& KSSettingTableViewController::sectionFooterView() {
  if (sectionFooterView_) return sectionFooterView_;
  sectionFooterView_ = std::make_shared<kit::View>(kit::Rect{0, 0, screenWidth(), kFooterHeight});
  sectionFooterView_->setBackgroundColor(kit::Color::clearColor());
  auto button = logoutButton();
  kit::Rect frame = button->frame();
  // Only the origin changes; the button keeps the size it was made with. A button of 300 by 35 on
  // a screen 320 wide goes to 10, 5 in the footer of height 45.
  frame.origin = {(screenWidth() - frame.size.width) / 2, (kFooterHeight - frame.size.height) / 2};
  button->setFrame(frame);
  sectionFooterView_->addSubview(button);
  return sectionFooterView_;
}

void KSSettingTableViewController::viewDidLoad() {
  kit::TableViewController::viewDidLoad();
  setTitle("设置");
  // The rows start under the navigation bar.
  setEdgesForExtendedLayout(kit::RectEdgeNone);
  navigationItem()->setBackBarButtonItem(kit::BarButtonItem::itemWithTitle("返回"));
  auto table = tableView();
  table->setDelaysContentTouches(false);
  table->registerClass<kit::TableViewCell>(kSettingCellNormalReuseIdentifierKey);
  // The cache row has a maker of its own so that its cells come from make(), which puts the size
  // label on them. Both identifiers must be known to the table before cellForRowAtIndexPath asks
  // for a cell.
  table->registerCellMaker(kSettingCellClearCacheIdentifierKey, [](const std::string& identifier) {
    return std::static_pointer_cast<kit::TableViewCell>(
        KSClearCacheTableCell::make(kit::TableViewCellStyle::Default, identifier));
  });
}

void KSSettingTableViewController::viewWillAppear(bool animated) {
  kit::TableViewController::viewWillAppear(animated);
  // The cache size and the login state may have changed while another screen was in front, so the
  // rows and the footer are asked for again.
  tableView()->reloadData();
}

long KSSettingTableViewController::numberOfRowsInSection(kit::TableView&, long section) {
  const auto& all = sections();
  return section >= 0 && section < static_cast<long>(all.size()) ? static_cast<long>(all[section].rows.size()) : 0;
}

std::shared_ptr<kit::TableViewCell> KSSettingTableViewController::cellForRowAtIndexPath(
    kit::TableView& table, const kit::IndexPath& indexPath) {
  // The row is null for a position outside the table; such a position gets an ordinary cell with
  // an empty title.
  const KSSettingRow* row = rowAt(indexPath);
  std::shared_ptr<kit::TableViewCell> cell;
  if (row && row->id == KSSettingRowId::ClearCache) {
    auto cacheCell = std::dynamic_pointer_cast<KSClearCacheTableCell>(
        table.dequeueReusableCellWithIdentifier(kSettingCellClearCacheIdentifierKey, indexPath));
    if (cacheCell) {
      // This row acts in place and opens nothing, so it has no arrow. The size is read anew each
      // time the cell is filled, which is why a reload is enough to refresh it.
      cacheCell->setAccessoryType(kit::TableViewCellAccessoryType::None);
      cacheCell->cacheSizeLabel()->setText(cachedImageSizeDescription());
    }
    cell = cacheCell;
  } else {
    cell = table.dequeueReusableCellWithIdentifier(kSettingCellNormalReuseIdentifierKey, indexPath);
    if (cell) cell->setAccessoryType(kit::TableViewCellAccessoryType::DisclosureIndicator);
  }
  // Covers a failed dequeue as well as a cache cell of the wrong type, so the lines below can use
  // the cell without a check.
  if (!cell) cell = std::make_shared<kit::TableViewCell>();
  cell->setSelectionStyle(kit::TableViewCellSelectionStyle::Default);
  cell->textLabel()->setText(row ? row->title : "");
  return cell;
}

void KSSettingTableViewController::willDisplayCell(kit::TableView&, kit::TableViewCell& cell, const kit::IndexPath&) {
  cell.textLabel()->setFont(kit::Font::boldSystemFontOfSize(17));
}

std::shared_ptr<kit::View> KSSettingTableViewController::viewForHeaderInSection(kit::TableView&, long section) {
  auto header = std::make_shared<kit::View>(kit::Rect{0, 0, screenWidth(), kHeaderHeight});
  header->setBackgroundColor(kit::Color::clearColor());
  auto label = std::make_shared<kit::Label>(kit::Rect{15, 0, screenWidth(), kHeaderHeight});
  label->setFont(kit::Font::systemFontOfSize(15));
  label->setTextColor(rgb(109, 109, 114));
  label->setBackgroundColor(kit::Color::clearColor());
  const auto& all = sections();
  label->setText(section >= 0 && section < static_cast<long>(all.size()) ? all[section].header : "");
  header->addSubview(label);
  return header;
}

// Uses the same condition as viewForFooterInSection, and the two must change together: otherwise
// the table would reserve room for no button, or get a button with no room.
double KSSettingTableViewController::heightForFooterInSection(kit::TableView&, long section) {
  return section == 1 && KSUserModel::isCurrentUserValid() ? kFooterHeight : 0;
}

std::shared_ptr<kit::View> KSSettingTableViewController::viewForFooterInSection(kit::TableView&, long section) {
  if (section == 1 && KSUserModel::isCurrentUserValid()) return sectionFooterView();
  return nullptr;
}

void KSSettingTableViewController::didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  const KSSettingRow* row = rowAt(indexPath);
  if (!row) return;
  if (row->id == KSSettingRowId::ClearCache) {
    // With nothing on disk the tap ends here, so no clearing overlay appears for an empty cache.
    if (kit::RemoteImageLoader::shared()->diskSize() != 0) clearImageCache();
  } else if (row->gated && row->opens) {
    // The function is handed over, not its result, so a gated screen is not even constructed until
    // the login check succeeds.
    pushAfterLoginGate(row->opens);
  } else if (row->opens) {
    push(row->opens());
  }
}

// Gated and ungated rows both end here, so each screen opened from the table hides the bottom bar.
// A null screen, or a controller outside a navigation stack, makes the call do nothing.
void KSSettingTableViewController::push(const kit::ViewControllerPtr& screen) {
  auto navigation = navigationController();
  if (!screen || !navigation) return;
  screen->setHidesBottomBarWhenPushed(true);
  navigation->pushViewController(screen, true);
}

void KSSettingTableViewController::pushAfterLoginGate(std::function<kit::ViewControllerPtr()> make) {
  std::weak_ptr<KSSettingTableViewController> weak = weakAs<KSSettingTableViewController>();
  KSUserModel::currentUser()->operationAuthorizeWithFinishBlock(
      [weak, make](bool authorized) {
        // The answer may come after this screen has gone, and a refused or abandoned login reports
        // false; in both cases nothing is built or pushed.
        auto self = weak.lock();
        if (self && authorized) self->push(make());
      },
      false);
}

// --- Picture cache ---

std::string KSSettingTableViewController::cachedImageSizeDescription() {
  return cachedImageSizeDescription(kit::RemoteImageLoader::shared()->diskSize());
}

// Counts in decimal megabytes and rounds to the nearest: 999999 bytes give "少于1 MB", 1000000 give
// "1 MB" and 1600000 give "2 MB". The early returns keep a small cache from being shown as zero.
// The largest 64-bit count gives 14 digits, so the buffer is long enough.
std::string KSSettingTableViewController::cachedImageSizeDescription(uint64_t bytes) {
  if (bytes == 0) return "0 MB";
  if (bytes <= 999999) return "少于1 MB";
  char text[32];
  std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(bytes) / 1000000.0);
  return text;
}

void KSSettingTableViewController::clearImageCache() {
  auto navigation = navigationController();
  // The overlay goes on the navigation controller's view when there is one, and on this screen's
  // own view otherwise.
  auto host = navigation ? navigation->view() : view();
  auto hud = kit::ProgressHUD::showHUDAddedTo(host, true);
  hud->setMode(kit::ProgressHUD::Mode::Indeterminate);
  hud->setLabelText("正在清理");
  hud->setMinSize({135, 135});
  auto loader = kit::RemoteImageLoader::shared();
  loader->clearMemory();
  std::weak_ptr<KSSettingTableViewController> weak = weakAs<KSSettingTableViewController>();
  std::weak_ptr<kit::ProgressHUD> weakHud = hud;
  loader->clearDisk([weak, weakHud] {
    // The busy state stays for kClearedMarkDelay after the disk is cleared, so even a very quick
    // clearing can be seen. The check mark then replaces it, and hiding starts after
    // kClearedHideDelay.
    kit::dispatchMainAfter(kClearedMarkDelay, [weak, weakHud] {
      // The overlay and the controller are checked separately: the overlay may sit on the
      // navigation controller's view, so it must be finished even if this screen is gone. The
      // reload then reads the new size.
      if (auto hud = weakHud.lock()) {
        auto mark = std::make_shared<kit::ImageView>(kit::Image::imageNamed("37x-Checkmark.png"));
        hud->setCustomView(mark);
        hud->setMode(kit::ProgressHUD::Mode::CustomView);
        hud->setLabelText("清理完成");
        hud->hide(true, kClearedHideDelay);
      }
      if (auto self = weak.lock()) self->tableView()->reloadData();
    });
  });
}

// --- Logout ---

void KSSettingTableViewController::logoutButtonAction() {
  auto delegate = KSAppDelegateInterface::sharedDelegate();
  auto tabs = delegate ? delegate->tabBarController() : nullptr;
  std::weak_ptr<KSSettingTableViewController> weak = weakAs<KSSettingTableViewController>();
  SimplifyActionSheet::actionSheetWithTitle(
      "是否确认退出登录？", std::vector<std::string>{"退出登录", "不退出"},
      [tabs](const std::shared_ptr<kit::ActionSheet>& sheet) {
        // The sheet needs the tab bar to appear from; without a tab bar controller it is not shown
        // and the user stays signed in.
        if (tabs) sheet->showFromTabBar(tabs->tabBar());
      },
      [weak](long index, const std::string&) {
        // The index follows the order of the titles above: 0 is "退出登录", and each other answer
        // leaves the login as it is.
        if (index != 0) return;
        KSUserModel::currentUser()->logout();
        // This step is static and runs even if the screen has gone since the sheet was opened,
        // while the alias step below needs the live controller.
        dropHealthCheckHomeFetcher();
        if (auto self = weak.lock()) self->unRegisterAlais();
        // The visible changes are passed to the main loop as a separate step after the logout
        // calls. The reload asks the footer methods again, which leave out the logout button once
        // the user is no longer valid, and then the first tab is selected.
        kit::dispatchMain([weak] {
          auto self = weak.lock();
          if (!self) return;
          self->tableView()->reloadData();
          if (auto delegate = KSAppDelegateInterface::sharedDelegate())
            if (auto tabs = delegate->tabBarController()) tabs->setSelectedIndex(0);
        });
      },
      0, 1);
}

// Finds the health-check home by its class name, so this code needs no header of that screen, and
// sets its fetcher property to an empty value through the registry. The property name must match
// the registered spelling exactly. The search stops at the first match, and tabs that are not
// navigation controllers are passed over.
void KSSettingTableViewController::dropHealthCheckHomeFetcher() {
  auto delegate = KSAppDelegateInterface::sharedDelegate();
  auto tabs = delegate ? delegate->tabBarController() : nullptr;
  if (!tabs) return;
  for (const auto& tab : tabs->viewControllers()) {
    auto navigation = std::dynamic_pointer_cast<kit::NavigationController>(tab);
    if (!navigation) continue;
    // Anywhere in the stack: a screen pushed over the home keeps it alive.
    for (const auto& screen : navigation->viewControllers()) {
      if (!screen || screen->className() != "KSHealthCheckHomeViewController") continue;
      kit::NibContext context;
      kit::ClassRegistry::shared().setProperty(*screen, "lasetestDataFetcher", kit::Value(), context);
      return;
    }
  }
}

void KSSettingTableViewController::unRegisterAlais() {
  kit::PushClient::shared()->setTagsAlias(
      std::nullopt, std::string(),
      [](int code, const kit::PushClient::Tags& tags, const std::optional<std::string>& alias) {
        // The delegate is looked up when the answer arrives and the controller is not captured, so
        // the result is passed on even after this screen has gone.
        if (auto delegate = KSAppDelegateInterface::sharedDelegate()) delegate->tagsAliasCallback(code, tags, alias);
      });
}
