/*
 * Starts the application and routes what the platform sends it. Launch builds a window around a
 * drawer whose centre is a four-tab controller, brings the database up to date, waits for the
 * version check, then sets up push, the starter pages and sharing. Screens are made on first use
 * and cached in the delegate, so the accessors may call each other freely and get the same
 * objects. A notification payload is sorted by its type and ends in a pushed screen, for most
 * routes after a login check. Callbacks that outlive a call hold the delegate weakly and do
 * nothing once it is gone.
 */
#include "shell/KSAppDelegate.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include "content/AnswerAskViewController.h"
#include "core/KSAPPUpgradeModel.h"
#include "core/KSAppConfiguration.h"
#include "core/KSDataBaseUpGrade.h"
#include "core/KSDataHelper.h"
#include "core/KSErrorReportModel.h"
#include "core/KSInnerWebViewBrowserVC.h"
#include "core/KSMedicalDoctorModel.h"
#include "core/KSNetController.h"
#include "core/KSUserModel.h"
#include "kit/components/push_client.h"
#include "kit/components/share_client.h"
#include "kit/controllers/bar_button_item.h"
#include "kit/controllers/navigation_bar.h"
#include "kit/controllers/nib.h"
#include "kit/controllers/toolbar.h"
#include "kit/devices/notifications/local_notification_scheduler.h"
#include "kit/devices/sound/system_sound.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/date_formatter.h"
#include "kit/foundation/url.h"
#include "kit/foundation/user_defaults.h"
#include "kit/graphics/image.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/image_view.h"
#include "kit/views/overlay.h"
#include "kit/views/segmented_control.h"
#include "kit/views/switch.h"
#include "kit/views/text_input.h"
#include "kit/views/window.h"
#include "management/KSHealthManagementHomeViewController.h"
#include "reminders/KSGlobalLocationModel.h"
#include "shell/DrawerVisualStateManager.h"
#include "shell/KSLeftSideViewController.h"
#include "shell/KSMainNavigationViewController.h"
#include "shell/KSSettingTableViewController.h"
#include "shell/KSShellColors.h"
#include "shell/KSStarterPagesViewController.h"
#include "shell/KSUpdateDownload.h"
#include "ui/SimplifyAlertView.h"
#include "ui/UIView+ViewDraw.h"

namespace {

// The texts are pointers to string literals, which lets the table below be a compile-time
// constant. The selected image stands before the normal one, as in the parameters of
// fetchTabBarItemWithTitle.
struct Tab {
  const char* title;
  const char* selectedImage;
  const char* normalImage;
};

// The row number is the tab number: it must agree with the order of the roots in
// tabBarController(), with the number each accessor hands to makeTabRoot, and with kDoctorsTab.
// Moving a row means changing all of them together.
constexpr Tab kTabs[] = {
    {"健康体检", "tab_bar_home_s", "tab_bar_home_n"},
    {"健康医生", "tab_bar_healthDoctor_s", "tab_bar_healthDoctor_n"},
    {"健康资讯", "tab_bar_newsFeeds_s", "tab_bar_newsFeeds_n"},
    {"设置", "tab_bar_setting_s", "tab_bar_setting_n"},
};

// Used both as an index into the tab controllers and for comparison with the selected index, so it
// counts from zero: 1 is the second row of kTabs.
constexpr long kDoctorsTab = 1;

}  // namespace

// Each call makes a new delegate and hands it over as the shared one, so it belongs at start-up
// and not in code that merely needs the current delegate.
std::shared_ptr<KSAppDelegate> KSAppDelegate::install() {
  auto delegate = std::make_shared<KSAppDelegate>();
  KSAppDelegateInterface::setSharedDelegate(delegate);
  return delegate;
}

// The factory goes through install(), so making the class by name also publishes the new object as
// the shared delegate.
void KSAppDelegate::registerClass() {
  kit::ClassRegistry::shared().registerClass(
      "KSAppDelegate", [] { return std::static_pointer_cast<kit::Object>(KSAppDelegate::install()); });
  KSMainNavigationViewController::registerClass();
}

// Push observers are registered under this pointer, so they are taken out before the address can
// be reused by another object.
KSAppDelegate::~KSAppDelegate() { kit::NotificationCenter::defaultCenter()->removeObserver(this); }

// --- Access points ---

std::shared_ptr<kit::TabBarController> KSAppDelegate::tabBarController() {
  if (tabBarController_) return tabBarController_;
  // The member is filled before the roots are made. A call that comes back here while they are
  // being built gets this same controller, still without tabs, and not a second one.
  tabBarController_ = std::make_shared<kit::TabBarController>();
  // The order of the roots is the order of the tabs and must match kTabs.
  const kit::ViewControllerPtr roots[] = {healthCheckTableVC(), healthDoctorTableVC(), newsFeedsVC(), settingTableVC()};
  std::vector<kit::ViewControllerPtr> tabs;
  auto self = sharedAs<KSAppDelegate>();
  for (const auto& root : roots) {
    // Each tab has its own navigation stack, so a screen pushed in one tab leaves the other stacks
    // as they are.
    auto nav = std::make_shared<KSMainNavigationViewController>();
    nav->setDelegate(std::static_pointer_cast<kit::NavigationControllerDelegate>(self));
    nav->setViewControllers({root});
    tabs.push_back(nav);
  }
  tabBarController_->setViewControllers(tabs);
  // Selected before the delegate is set, so this first choice does not pass through
  // tabBarControllerShouldSelectViewController.
  tabBarController_->setSelectedIndex(0);
  tabBarController_->setDelegate(std::static_pointer_cast<kit::TabBarControllerDelegate>(self));
  tabBarController_->tabBar()->setTintColor(rgb(110, 214, 82));
  UIViewViewDraw::drawCommonBackGroundColor(*tabBarController_->view());
  return tabBarController_;
}

std::shared_ptr<kit::DrawerController> KSAppDelegate::drawerController() {
  if (drawerController_) return drawerController_;
  // Building the drawer builds the tab controller and its four roots as well, since both arguments
  // are made first. Whatever must precede the screens has to run before the first call of this
  // method.
  drawerController_ = std::make_shared<kit::DrawerController>(tabBarController(), leftSideVC());
  drawerController_->setMaximumLeftDrawerWidth(250);
  drawerController_->setShowsShadow(false);
  drawerController_->setOpenDrawerGestureModeMask(kit::OpenDrawerGestureModeCustom);
  drawerController_->setCloseDrawerGestureModeMask(kit::CloseDrawerGestureModeAll);
  DrawerVisualStateManager::sharedManager()->setLeftDrawerAnimationType(DrawerVisualStateManager::kParallax);
  // The manager is asked for its block at each call, so a change of animation type takes effect
  // without setting a new block here. A side may have no block, hence the test before the call.
  drawerController_->setDrawerVisualStateBlock([](kit::DrawerController& drawer, kit::DrawerSide side, double p) {
    if (auto block = DrawerVisualStateManager::sharedManager()->drawerVisualStateBlockForDrawerSide(side))
      block(drawer, side, p);
  });
  // A swipe opens the drawer only over the home's own screen, for a
  // signed-in member; the home's button toggles it otherwise.
  std::weak_ptr<KSAppDelegate> weak = weakAs<KSAppDelegate>();
  // The delegate owns the drawer and the drawer keeps this block, so a strong capture would make a
  // cycle and neither would be freed.
  drawerController_->setGestureShouldRecognizeTouchBlock(
      [weak](kit::DrawerController& drawer, kit::GestureRecognizer& gesture, const kit::Touch&) {
        auto self = weak.lock();
        // Comparing the visible screen with the home's root refuses the swipe as soon as another
        // screen is pushed over the home, even though the home's tab is still selected.
        return self && drawer.openSide() == kit::DrawerSide::None &&
               dynamic_cast<kit::PanGestureRecognizer*>(&gesture) != nullptr &&
               self->currentViewController() == self->healthCheckTableVC() && KSUserModel::isCurrentUserValid();
      });
  return drawerController_;
}

// Gives the stack of the selected tab, so the answer changes with the selection and should not be
// kept. It is null when the centre is no tab controller or the selected screen no navigation
// controller, and callers have to test for that.
std::shared_ptr<kit::NavigationController> KSAppDelegate::navigationController() {
  auto tabs = std::dynamic_pointer_cast<kit::TabBarController>(drawerController()->centerViewController());
  return tabs ? std::dynamic_pointer_cast<kit::NavigationController>(tabs->selectedViewController()) : nullptr;
}

// Asks for the visible screen of the selected stack, or null when there is no stack. The drawer's
// swipe test and openConversation both build on it.
std::shared_ptr<kit::ViewController> KSAppDelegate::currentViewController() {
  auto nav = navigationController();
  return nav ? nav->visibleViewController() : nullptr;
}

namespace {

// Each subsystem registers its screen under the class name; until it does,
// a plain screen stands in.
kit::ViewControllerPtr makeScreen(const std::string& className) {
  auto& registry = kit::ClassRegistry::shared();
  kit::ViewControllerPtr screen;
  // The cast gives null when the registered class is not a view controller, so a wrong
  // registration ends in the same plain screen as a missing one.
  if (registry.hasClass(className)) screen = std::dynamic_pointer_cast<kit::ViewController>(registry.make(className));
  return screen;
}

}  // namespace

// The slot is a reference to the caller's member, so the screen made here is cached there and
// later calls return it at once. That holds for the plain screen too: a class registered after the
// first call no longer changes the tab, so registration has to come first. For tab 2 the plain
// screen and the tab bar item both read "健康资讯".
kit::ViewControllerPtr KSAppDelegate::makeTabRoot(kit::ViewControllerPtr& slot, const std::string& className, int tab) {
  if (slot) return slot;
  slot = makeScreen(className);
  if (!slot) {
    slot = std::make_shared<kit::ViewController>();
    slot->setTitle(kTabs[tab].title);
  }
  slot->setTabBarItem(fetchTabBarItemWithTitle(kTabs[tab].title, kTabs[tab].selectedImage, kTabs[tab].normalImage));
  return slot;
}

kit::ViewControllerPtr KSAppDelegate::leftSideVC() {
  if (!leftSideVC_) leftSideVC_ = std::make_shared<KSLeftSideViewController>();
  return leftSideVC_;
}

kit::ViewControllerPtr KSAppDelegate::healthCheckTableVC() {
  return makeTabRoot(healthCheckTableVC_, "KSHealthCheckHomeViewController", 0);
}

kit::ViewControllerPtr KSAppDelegate::healthDoctorTableVC() {
  return makeTabRoot(healthDoctorTableVC_, "KSHealthDoctorTableViewController", 1);
}

kit::ViewControllerPtr KSAppDelegate::newsFeedsVC() {
  return makeTabRoot(newsFeedsVC_, "KSNewsFeedsViewController", 2);
}

kit::ViewControllerPtr KSAppDelegate::settingTableVC() {
  // Registered right before the lookup, so that the tab does not depend on some other code having
  // done it earlier.
  KSSettingTableViewController::registerClass();
  return makeTabRoot(settingTableVC_, "KSSettingTableViewController", 3);
}

std::shared_ptr<kit::TabBarItem> KSAppDelegate::fetchTabBarItemWithTitle(const std::string& title,
                                                                         const std::string& selectedImageName,
                                                                         const std::string& normalImageName) {
  // The item takes the normal image before the selected one, the reverse of this method's
  // parameters. Swapping them would compile and show the wrong picture for each state.
  return std::make_shared<kit::TabBarItem>(title, kit::Image::imageNamed(normalImageName),
                                           kit::Image::imageNamed(selectedImageName));
}

// --- Start-up ---

bool KSAppDelegate::applicationDidFinishLaunchingWithOptions(kit::Application&, const kit::Value& launchOptions) {
  window_ = std::make_shared<kit::Window>(kit::Screen::mainScreen()->bounds());
  window_->setBackgroundColor(kit::Color::whiteColor());
  window_->makeKeyAndVisible();
  // Set before drawerController() builds the screens, so that the bars and controls made there
  // find these values.
  configGlobalUIAppearance();
  kit::setRootViewController(window_, drawerController());
  // Ten seconds puts this well behind the present call, so the database check below has been
  // called before any cached error is reported.
  kit::dispatchMainAfter(10, [] { KSErrorReportModel::sharedInstance()->startReportCachedErrors(); });
  // The schema is brought up to date before the first request: a failed
  // version check files its report in a table that must already exist.
  std::make_shared<KSDataBaseUpGrade>()->checkUpGradeDataBase();
  std::weak_ptr<KSAppDelegate> weak = weakAs<KSAppDelegate>();
  // The method returns without waiting for the decision. The rest of the launch runs from this
  // callback, so anything that depends on the version check belongs in
  // continueLaunchingWithOptions.
  checkForVersionUpdateWithWindow(window_, [weak, launchOptions] {
    if (auto self = weak.lock()) self->continueLaunchingWithOptions(launchOptions);
  });
  return true;
}

// Second half of the launch, reached once the version check has let the start-up go on. After a
// forced update notice it is not reached at all.
void KSAppDelegate::continueLaunchingWithOptions(const kit::Value& launchOptions) {
  kit::NibContext context;
  // The home is known here only as a plain view controller, so the property is set by its name.
  // The compiler will not notice if the property is renamed on the other side.
  kit::ClassRegistry::shared().setProperty(*healthCheckTableVC(), "shouldStartCheckGuide", true, context);
  registerForPushUnitWithApplicationLaunchDictionary(launchOptions);
  std::weak_ptr<KSAppDelegate> weak = weakAs<KSAppDelegate>();
  // The block runs at once when the pages were already shown for this version, otherwise when the
  // starter pages call it. A notification that launched the application is therefore opened after
  // the pages and not beneath them.
  presentStarterPagesIfNecessaryWithFinishedBlock([weak, launchOptions] {
    KSGlobalLocationModel::sharedInstance()->startApplyUserLocationWithTipsOn(
        false, [](const kit::OptError&, double, double) {});
    // Routing waits for one more turn of the main queue, so it runs after the code that called the
    // finished block has returned.
    kit::dispatchMain([weak, launchOptions] {
      auto self = weak.lock();
      if (!self) return;
      const kit::Value* payload = kit::find(launchOptions, kit::kApplicationLaunchOptionsRemoteNotificationKey);
      // Without a notification an empty value is passed on. Its type is None and no screen opens,
      // but the badges are still cleared.
      self->handleAPNSEventWithOfflineNotificationInfo(payload ? *payload : kit::Value());
    });
  });
  // Does not wait for the starter pages: it runs as soon as they are presented or skipped.
  registerForSocialShareModule();
}

void KSAppDelegate::configGlobalUIAppearance() {
  const kit::Color white = kit::Color::whiteColor();

  auto& navigationBar = kit::NavigationBar::appearance();
  // The image is dereferenced to make it resizable, so a missing one must be skipped. The insets
  // keep 21 points at the top and bottom unstretched; only the band between them grows.
  if (auto image = kit::Image::imageNamed("navigation_bar_bk"))
    navigationBar.backgroundImage = image->resizableImageWithCapInsets({21, 0, 21, 0});
  navigationBar.titleColor = white;
  navigationBar.titleShadowColor = kit::Color::grayColor();
  navigationBar.titleFont = kit::Font::boldSystemFontOfSize(20);
  navigationBar.tintColor = white;

  kit::BarButtonItem::appearance().tintColor = white;
  const kit::Color green = rgb(110, 206, 82);
  kit::Switch::appearance().onTintColor = green;
  kit::textInputAppearance().tintColor = green;

  kit::Toolbar::appearance().barTintColor = white;

  auto& tabBarItem = kit::TabBarItem::appearance();
  tabBarItem.titleFont = kit::Font::boldSystemFontOfSize(13);
  tabBarItem.titlePositionAdjustment = {0, -2};

  auto& tabBar = kit::TabBar::appearance();
  // These two images are stored as they come and not dereferenced, so they need no test for a
  // missing file, unlike the resizable ones.
  tabBar.backgroundImage = kit::Image::imageNamed("tab_tab_bk");
  tabBar.selectionIndicatorImage = kit::Image::imageNamed("tab_bar_btn_s");

  auto& segments = kit::SegmentedControl::appearance();
  if (auto normal = kit::Image::imageNamed("segment_plain_n"))
    segments.normalBackgroundImage = normal->resizableImageWithCapInsets({6, 6, 6, 6});
  if (auto selected = kit::Image::imageNamed("segment_plain_s"))
    segments.selectedBackgroundImage = selected->resizableImageWithCapInsets({6, 6, 6, 6});
}

void KSAppDelegate::checkForVersionUpdateWithWindow(const std::shared_ptr<kit::Window>& window,
                                                    CompletionHandler completionHandler) {
  // With no store identifier configured, the empty text skips this branch and the version check
  // runs. In a store build the handler is still posted to the main queue, so it does not run
  // inside this call in either case.
  const std::string store = KSAppConfiguration::appStoreBundleIdentifier();
  if (!store.empty() && kit::Bundle::mainBundle()->bundleIdentifier() == store) {
    kit::dispatchMain(completionHandler);
    return;
  }
  // A height of exactly 480 takes the short launch image; any other height takes the tall one.
  const bool shortScreen = window->bounds().size.height == 480;
  auto launchImageView =
      std::make_shared<kit::ImageView>(kit::Image::imageNamed(shortScreen ? "Default@2x.png" : "Default-568h@2x.png"));
  // With interaction on, a tap ends at the image and does not fall through to the screens beneath.
  launchImageView->setUserInteractionEnabled(true);
  launchImageView->setFrame(window->bounds());
  // It keeps taps and keys from the screens until it has faded.
  kit::showOverWindow(*window, launchImageView, {});

  // The window keeps the image while it is shown; the fade only refers to it.
  std::weak_ptr<kit::ImageView> weakImage = launchImageView;
  // Shared by the time limit, the server's answer and the alert's buttons. The handler is posted
  // when the fade starts, not when it ends, so the start-up goes on beneath the fading image.
  auto fade = [weakImage, completionHandler] {
    kit::View::animateWithDuration(
        1.0,
        [weakImage] {
          if (auto image = weakImage.lock()) image->setAlpha(0);
        },
        [weakImage](bool) {
          if (auto image = weakImage.lock()) image->removeFromSuperview();
        });
    kit::dispatchMain(completionHandler);
  };
  // A service that takes the request but never answers must not hold the
  // launch image (and every click) for the whole request time-out: after a
  // few seconds the start-up goes on as if there were no newer version, and
  // a later answer is not heard.
  auto decided = std::make_shared<bool>(false);
  kit::dispatchMainAfter(KSAppConfiguration::launchVersionCheckSeconds(), [decided, fade] {
    // The exchange sets the flag and returns its old value: whoever comes first reads false and
    // goes on, the other reads true and leaves. The flag is on the heap because both callbacks
    // outlive this call.
    if (std::exchange(*decided, true)) return;
    fade();
  });
  KSAPPUpgradeModel::sharedInstance()->checkUpgradeInfoFromServerWithCompletionHandler(
      [fade, decided](bool newerVersionExists, bool forced, const kit::OptError& error) {
        // Taking the decision here also stops the time limit, so the launch image stays while the
        // member is still reading the alert.
        if (std::exchange(*decided, true)) return;
        auto checker = KSAPPUpgradeModel::sharedInstance();
        // A failed check counts as no newer version, so being offline does not stop the start-up.
        if (error || !newerVersionExists) {
          fade();
        } else if (forced) {
          // A forced update has one button and no way to decline. The completion handler is not
          // called on this path: the download address is opened and a second later the process
          // ends with status 1.
          SimplifyAlertView::alertWithTitle(
              "检测到新版本", checker->versionSummary,
              [](long) {
                KSOpenUpdateDownloadAddress();
                kit::dispatchMainAfter(1, [] { kit::Application::sharedApplication()->terminateWithStatus(1); });
              },
              std::nullopt, {kit::Value("去更新"), kit::Value()});
        } else {
          SimplifyAlertView::alertWithTitle("检测到新版本", checker->versionSummary,
                                            [fade](long index) {
                                              // Index 0 is the cancel title and 1 the first of the
                                              // other buttons. Both go on with the start-up; the
                                              // second opens the download address first.
                                              if (index == 0) {
                                                fade();
                                              } else if (index == 1) {
                                                KSOpenUpdateDownloadAddress();
                                                fade();
                                              }
                                            },
                                            "暂不更新", {kit::Value("去更新"), kit::Value()});
        }
      });
}

void KSAppDelegate::presentStarterPagesIfNecessaryWithFinishedBlock(std::function<void()> finishedBlock) {
  // The version is part of the key, so each version has its own mark: version 2.1 is stored under
  // "PresentStarterPagesForVersion2.1", and an update to 2.2 finds nothing and shows the pages
  // again.
  const std::string key = "PresentStarterPagesForVersion" + KSAPPUpgradeModel::sharedInstance()->localShortVersion();
  auto defaults = kit::UserDefaults::standardUserDefaults();
  // What counts is that a value exists, not what it is: a stored false would also skip the pages.
  if (defaults->objectForKey(key).is_null()) {
    auto pages = std::make_shared<KSStarterPagesViewController>();
    pages->setFinishedBlock(std::move(finishedBlock));
    tabBarController()->presentViewController(pages, false);
    // Written before the member has seen the pages: a version shows them once.
    defaults->setBool(true, key);
    defaults->synchronize();
  } else {
    if (finishedBlock) finishedBlock();
  }
}

void KSAppDelegate::registerForPushUnitWithApplicationLaunchDictionary(const kit::Value& launchOptions) {
  auto push = kit::PushClient::shared();
  push->registerForRemoteNotificationTypes(kit::kPushNotificationTypeBadge | kit::kPushNotificationTypeSound |
                                           kit::kPushNotificationTypeAlert);
  push->setupWithOption(launchOptions);
  auto center = kit::NotificationCenter::defaultCenter();
  std::weak_ptr<KSAppDelegate> weak = weakAs<KSAppDelegate>();
  using Handler = void (KSAppDelegate::*)(const kit::Notification&);
  const std::pair<const char*, Handler> observed[] = {
      {kit::kPushNetworkDidReceiveMessageNotification, &KSAppDelegate::networkDidReceiveMessage},
      {kit::kPushServiceErrorNotification, &KSAppDelegate::apnsServiceError},
      {kit::kPushNetworkDidSetupNotification, &KSAppDelegate::networkDidSetup},
      {kit::kPushNetworkDidCloseNotification, &KSAppDelegate::networkDidClose},
      {kit::kPushNetworkDidRegisterNotification, &KSAppDelegate::networkDidRegister},
      {kit::kPushNetworkDidLoginNotification, &KSAppDelegate::networkDidLogin},
  };
  for (const auto& [name, handler] : observed) {
    // Removing first keeps one observer for each name when this method runs twice; otherwise each
    // notification would be handled twice.
    center->removeObserver(this, name);
    // The handler is copied by an explicit initialiser because a structured binding cannot be
    // captured by name before C++20.
    center->addObserver(this, name, nullptr, [weak, handler = handler](const kit::Notification& n) {
      if (auto self = weak.lock()) ((*self).*handler)(n);
    });
  }
  push->setBadge(0);
  kit::Application::sharedApplication()->setApplicationIconBadgeNumber(0);
}

void KSAppDelegate::registerForSocialShareModule() {
  using KSAppConfiguration::setting;
  auto share = kit::SocialShareClient::shared();
  share->setAppKey(setting("KSShareAppKey"));
  // The client's own logging stays off: it would print the keys.
  share->setLogEnabled(false);
  // WeChat and QQ share one redirect address, while Sina has a setting of its own.
  share->setWeChatAppId(setting("KSShareWeChatAppId"), setting("KSShareWeChatAppSecret"),
                        setting("KSShareRedirectURL"));
  share->openNewSinaSSOWithRedirectURL(setting("KSShareSinaRedirectURL"));
  share->setQQWithAppId(setting("KSShareQQAppId"), setting("KSShareQQAppKey"), setting("KSShareRedirectURL"));
  share->setSupportWebView(true);
}

// --- Tabs ---

bool KSAppDelegate::tabBarControllerShouldSelectViewController(kit::TabBarController& tabs,
                                                               kit::ViewController& viewController) {
  const auto& controllers = tabs.viewControllers();
  // Stays -1 when the screen is not one of the tabs; such a screen is then neither the current tab
  // nor the doctors' tab and is let through.
  long index = -1;
  for (size_t i = 0; i < controllers.size(); ++i)
    if (controllers[i].get() == &viewController) index = static_cast<long>(i);
  // The mark set by handleOnelineAPNS_type_Chart goes as soon as the tab is tapped, even when the
  // tab is already open or the login is then refused.
  if (index == kDoctorsTab) {
    if (auto item = viewController.tabBarItem()) item->setBadgeValue(std::nullopt);
  }
  if (index == tabs.selectedIndex()) return false;
  // The other tabs open at once. For the doctors' tab the answer is no for now, and the callback
  // selects it in code once the member is authorized; a refused login leaves the old tab in place.
  if (index != kDoctorsTab) return true;
  std::weak_ptr<KSAppDelegate> weak = weakAs<KSAppDelegate>();
  KSUserModel::currentUser()->operationAuthorizeWithFinishBlock(
      [weak, index](bool authorized) {
        auto self = weak.lock();
        if (authorized && self) self->tabBarController()->setSelectedIndex(index);
      },
      false);
  return false;
}

void KSAppDelegate::navigationControllerWillShowViewController(kit::NavigationController&, kit::ViewController&, bool) {
}

void KSAppDelegate::navigationControllerDidShowViewController(kit::NavigationController&, kit::ViewController&, bool) {}

// --- Push ---

void KSAppDelegate::applicationDidRegisterForRemoteNotificationsWithDeviceToken(kit::Application&,
                                                                                const kit::Bytes& token) {
  // Hex over the bytes the token has: a short token is not read past its end.
  if (token.empty()) return;
  // At most the first 32 bytes are kept as text, while the push client below gets the whole token.
  deviceToken_ = kit::hexText(token.data(), std::min<size_t>(token.size(), 32));
  kit::PushClient::shared()->registerDeviceToken(token);
}

void KSAppDelegate::applicationDidFailToRegisterForRemoteNotificationsWithError(kit::Application&, const kit::Error&) {}

void KSAppDelegate::tagsAliasCallback(int, const std::optional<std::set<std::string>>&,
                                      const std::optional<std::string>&) {}

void KSAppDelegate::networkDidReceiveMessage(const kit::Notification&) {}
void KSAppDelegate::apnsServiceError(const kit::Notification&) {}
void KSAppDelegate::networkDidSetup(const kit::Notification&) {}
void KSAppDelegate::networkDidClose(const kit::Notification&) {}
void KSAppDelegate::networkDidRegister(const kit::Notification&) {}
void KSAppDelegate::networkDidLogin(const kit::Notification&) {}

void KSAppDelegate::applicationWillResignActive(kit::Application&) {}
void KSAppDelegate::applicationWillEnterForeground(kit::Application&) {}
void KSAppDelegate::applicationWillTerminate(kit::Application&) {}

// --- Notification and URL routing ---

namespace {

// None stands for a missing type, a type that is no text and an unknown word alike; both routing
// switches ignore it.
enum class PushType { None, Chart, Process, Sense };

PushType pushTypeOf(const kit::Value& info) {
  const kit::Value* type = info.is_object() ? kit::find(info, "type") : nullptr;
  if (!type || !type->is_string()) return PushType::None;
  std::string t = type->get<std::string>();
  // Letter case does not matter: "Chart" and "CHART" both become "chart". The character is taken
  // as unsigned because tolower is undefined for negative values other than EOF.
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
  if (t == "chart") return PushType::Chart;
  if (t == "process") return PushType::Process;
  if (t == "sense") return PushType::Sense;
  return PushType::None;
}

// The count at the push service and the number on the icon are separate, so both are set to zero.
void clearBadges() {
  kit::PushClient::shared()->setBadge(0);
  kit::Application::sharedApplication()->setApplicationIconBadgeNumber(0);
}

// A text of the payload, or nothing when the key is missing or no text.
std::optional<std::string> textOf(const kit::Value& info, const char* key) {
  // The lookup runs only on an object, so a list, a plain text or an empty value reads as a
  // missing key.
  const kit::Value* v = info.is_object() ? kit::find(info, key) : nullptr;
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// Ids travel from the payload into screens and requests: only non-empty
// texts of a sane length are taken.
constexpr size_t kMaxIdLength = 64;

// The length counts bytes, not characters: 64 bytes pass, 65 do not. A refused id looks to the
// caller just like a missing one.
std::optional<std::string> idOf(const kit::Value& info, const char* key) {
  auto id = textOf(info, key);
  if (!id || id->empty() || id->size() > kMaxIdLength) return std::nullopt;
  // Control characters, line breaks among them, refuse the whole id. The unsigned type matters: as
  // signed values, the bytes of non-ASCII letters would be negative and fall below 0x20.
  for (unsigned char c : *id)
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  return id;
}

// The alert text of the platform's part, or the empty text.
std::string apsAlertOf(const kit::Value& info) {
  const kit::Value* aps = info.is_object() ? kit::find(info, "aps") : nullptr;
  if (!aps) return {};
  // An alert sent as an object with a title and body, which the platform also allows, is no text
  // and gives the empty string.
  auto alert = textOf(*aps, "alert");
  return alert.value_or("");
}

// The index of "查看" in the alerts below; index 0 is the cancel title.
constexpr long kViewButtonIndex = 1;

}  // namespace

void KSAppDelegate::applicationDidReceiveRemoteNotification(kit::Application&, const kit::Value& userInfo) {
  kit::PushClient::shared()->handleRemoteNotification(userInfo);
  handleAPNSEventWithOnelineNotificationInfo(userInfo);
}

// Path for a notification that arrives through the application's receive callback: the member is
// asked or shown a mark before any screen changes. The launch path below opens the screen without
// asking.
void KSAppDelegate::handleAPNSEventWithOnelineNotificationInfo(const kit::Value& info) {
  clearBadges();
  switch (pushTypeOf(info)) {
    case PushType::Chart: handleOnelineAPNS_type_Chart(info); break;
    case PushType::Process: handleOnelineAPNS_type_Process(info); break;
    case PushType::Sense: handleOnelineAPNS_type_Sense(info); break;
    case PushType::None: break;
  }
}

void KSAppDelegate::handleAPNSEventWithOfflineNotificationInfo(const kit::Value& info) {
  clearBadges();
  switch (pushTypeOf(info)) {
    case PushType::Chart: handleOfflineAPNS_type_Chart(info); break;
    case PushType::Process: handleOfflineAPNS_type_Process(info); break;
    case PushType::Sense: handleOfflineAPNS_type_Sense(info); break;
    case PushType::None: break;
  }
}

void KSAppDelegate::handleOnelineAPNS_type_Chart(const kit::Value& info) {
  // Posted whichever tab is selected, so a listener gets the message even when no mark is set.
  kit::NotificationCenter::defaultCenter()->postNotificationName(kReceivedNewChartMessageNotification, nullptr, info);
  auto tabs = tabBarController();
  if (tabs->selectedIndex() == kDoctorsTab) return;
  const auto& controllers = tabs->viewControllers();
  // A single space gives a badge without a number. The size is tested first because the index
  // would otherwise be read from a list that may be shorter.
  if (controllers.size() > static_cast<size_t>(kDoctorsTab))
    if (auto item = controllers[kDoctorsTab]->tabBarItem()) item->setBadgeValue(" ");
}

void KSAppDelegate::handleOnelineAPNS_type_Process(const kit::Value& info) {
  std::weak_ptr<KSAppDelegate> weak = weakAs<KSAppDelegate>();
  // The payload is captured by value: the alert is answered long after this call, when the
  // caller's reference may no longer be valid.
  SimplifyAlertView::alertWithTitle("干预计划", apsAlertOf(info),
                                    [weak, info](long index) {
                                      auto self = weak.lock();
                                      if (!self || index != kViewButtonIndex) return;
                                      // The open management home is neither switched nor told the day.
                                      auto nav = self->navigationController();
                                      auto top = nav ? nav->topViewController() : nullptr;
                                      if (top && top->className() == "KSHealthManagementHomeViewController") return;
                                      self->afterLoginGate([info](KSAppDelegate& s) { s.openInterventionDay(info); });
                                    },
                                    "取消", {kit::Value("查看"), kit::Value()});
}

void KSAppDelegate::handleOnelineAPNS_type_Sense(const kit::Value& info) {
  std::weak_ptr<KSAppDelegate> weak = weakAs<KSAppDelegate>();
  SimplifyAlertView::alertWithTitle("健康资讯", apsAlertOf(info),
                                    [weak, info](long index) {
                                      auto self = weak.lock();
                                      // Opens the page without the login check, which the launch
                                      // path for the same type does go through.
                                      if (self && index == kViewButtonIndex) self->openNewsPage(info);
                                    },
                                    "忽略", {kit::Value("查看"), kit::Value()});
}

void KSAppDelegate::handleOfflineAPNS_type_Chart(const kit::Value& info) {
  if (!info.is_object()) return;
  afterLoginGate([info](KSAppDelegate& self) { self.openConversation(info); });
}

void KSAppDelegate::handleOfflineAPNS_type_Process(const kit::Value& info) {
  if (!info.is_object()) return;
  afterLoginGate([info](KSAppDelegate& self) { self.openInterventionDay(info); });
}

void KSAppDelegate::handleOfflineAPNS_type_Sense(const kit::Value& info) {
  if (!info.is_object()) return;
  afterLoginGate([info](KSAppDelegate& self) { self.openNewsPage(info); });
}

// Runs the given step with a live delegate after a successful authorization. If the login is
// refused or the delegate is gone, the step is dropped and not tried again. The delegate is passed
// in as an argument so that steps need not capture it.
void KSAppDelegate::afterLoginGate(std::function<void(KSAppDelegate&)> open) {
  std::weak_ptr<KSAppDelegate> weak = weakAs<KSAppDelegate>();
  KSUserModel::currentUser()->operationAuthorizeWithFinishBlock(
      [weak, open = std::move(open)](bool authorized) {
        auto self = weak.lock();
        if (self && authorized) open(*self);
      },
      false);
}

void KSAppDelegate::openInterventionDay(const kit::Value& info) {
  // A day that does not parse is not handed on; the home still opens on
  // its process tab.
  std::optional<kit::Date> day;
  // A missing day and one that does not fit yyyy-MM-dd both leave the value empty, and the screen
  // is told so in the same way.
  if (auto text = textOf(info, "data")) day = kit::DateFormatter("yyyy-MM-dd").dateFromString(*text);
  auto home = std::make_shared<KSHealthManagementHomeViewController>();
  home->changeChildViewToIndex(2);
  home->apnsIntercentionMenthodOnDate(day, idOf(info, "processId"));
  // Has to be set before the push, since the bar's visibility is decided when the screen goes onto
  // the stack.
  home->setHidesBottomBarWhenPushed(true);
  if (auto nav = navigationController()) nav->pushViewController(home, true);
}

void KSAppDelegate::openNewsPage(const kit::Value& info) {
  auto text = textOf(info, "viewUrl");
  if (!text) return;  // no address, no page
  auto browser = KSInnerWebViewBrowserVC::initWithURL(kit::URL::withString(*text));
  browser->setHidesBottomBarWhenPushed(true);
  if (auto nav = navigationController()) nav->pushViewController(browser, true);
}

void KSAppDelegate::openConversation(const kit::Value& info) {
  // Without a usable sender there is nobody to talk to, so no screen opens.
  auto senderId = idOf(info, "senderId");
  if (!senderId) return;
  // Filled with the id alone; the conversation screen cannot count on a name or any other field
  // from here.
  auto doctor = std::make_shared<KSMedicalDoctorModel>();
  doctor->doctorId = senderId;
  auto conversation = AnswerAskViewController::initWithTalkedWithDoctor(doctor);
  std::weak_ptr<KSAppDelegate> weak = weakAs<KSAppDelegate>();
  // The push is left to the next turn of the main queue. The block holds the conversation
  // strongly, since nothing else here keeps it until then.
  kit::dispatchMain([weak, conversation] {
    auto self = weak.lock();
    if (!self) return;
    conversation->setHidesBottomBarWhenPushed(true);
    auto current = self->currentViewController();
    // Prefers the stack that holds the visible screen and falls back to the selected tab's stack
    // when that screen has none.
    auto nav = current ? current->navigationController() : nullptr;
    if (!nav) nav = self->navigationController();
    if (nav) nav->pushViewController(conversation, true);
  });
}

void KSAppDelegate::applicationDidReceiveLocalNotification(kit::Application&,
                                                           const kit::LocalNotification& notification) {
  kit::playSystemSound(kReminderSound);
  // A missing title or content reads as an empty text.
  std::string message = "标题：" + textOf(notification.userInfo, "remindTitle").value_or("") + "\n内容：" +
                        textOf(notification.userInfo, "remindContent").value_or("");
  // With the title "Walk" and no content the message reads "标题：Walk" and, on the next line, "内容："
  // with nothing after it.
  KSDataHelper::tipsAlertWithTitle("自我计划", message, "确定");
}

bool KSAppDelegate::applicationHandleOpenURL(kit::Application&, const std::string& url) {
  return kit::SocialShareClient::shared()->handleOpenURL(url);
}

bool KSAppDelegate::applicationOpenURL(kit::Application& application, const std::string& url,
                                       const std::optional<std::string>&, const kit::Value&) {
  // Both platform entry points end in the same handler, so a link gets the same answer whichever
  // one is called.
  return applicationHandleOpenURL(application, url);
}

void KSAppDelegate::applicationDidBecomeActive(kit::Application&) {
  kit::SocialShareClient::shared()->applicationDidBecomeActive();
}

void KSAppDelegate::applicationDidEnterBackground(kit::Application&) {
  // Tested here so that no position is asked for without a member, and again in the callback
  // because the member may sign out before the fix arrives.
  if (!KSUserModel::isCurrentUserValid()) return;
  KSGlobalLocationModel::sharedInstance()->startApplyUserLocationWithTipsOn(
      false, [](const kit::OptError& error, double latitude, double longitude) {
        // A failed fix is no position: nothing is sent.
        if (error || (latitude == -1 && longitude == -1)) return;
        // Sent for the member still signed in when the fix arrives.
        if (!KSUserModel::isCurrentUserValid()) return;
        kit::Value fields = kit::Value::object();
        fields["accountId"] = KSUserModel::text(KSUserModel::currentUser()->accountId);
        // Longitude comes first, the reverse of the callback's parameters: latitude 31.2304 and
        // longitude 121.4737 are sent as "121.473700,31.230400".
        fields["position"] = fmt::format("{:.6f},{:.6f}", longitude, latitude);
        // The answer is ignored, so a failed upload is not repeated here; the next move to the
        // background sends a new position.
        KSNetController::sharedInstance()->postHttpsWithAPI(Api::UploadPosition, fields,
                                                            [](const kit::Value&, const kit::OptError&) {});
      });
}
