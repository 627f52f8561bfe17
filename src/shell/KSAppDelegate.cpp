#include "shell/KSAppDelegate.h"

#include "kit/graphics/image.h"
#include "shell/KSMainNavigationViewController.h"
#include "ui/UIView+ViewDraw.h"

namespace {

struct Tab {
  const char* title;
  const char* selectedImage;
  const char* normalImage;
};

constexpr Tab kTabs[] = {
    {"健康体检", "tab_bar_home_s", "tab_bar_home_n"},
    {"健康医生", "tab_bar_healthDoctor_s", "tab_bar_healthDoctor_n"},
    {"健康资讯", "tab_bar_newsFeeds_s", "tab_bar_newsFeeds_n"},
    {"设置", "tab_bar_setting_s", "tab_bar_setting_n"},
};

}  // namespace

std::shared_ptr<KSAppDelegate> KSAppDelegate::install() {
  auto delegate = std::make_shared<KSAppDelegate>();
  KSAppDelegateInterface::setSharedDelegate(delegate);
  return delegate;
}

std::shared_ptr<kit::TabBarController> KSAppDelegate::tabBarController() {
  if (tabBarController_) return tabBarController_;
  tabBarController_ = std::make_shared<kit::TabBarController>();
  std::vector<kit::ViewControllerPtr> tabs;
  auto self = sharedAs<KSAppDelegate>();
  for (const Tab& tab : kTabs) {
    // The tab roots are the subsystems' home screens; until a subsystem
    // brings its own, the tab shows a plain screen under its title.
    auto root = std::make_shared<kit::ViewController>();
    root->setTitle(tab.title);
    root->setTabBarItem(fetchTabBarItemWithTitle(tab.title, tab.selectedImage, tab.normalImage));
    auto nav = std::make_shared<KSMainNavigationViewController>();
    nav->setDelegate(std::static_pointer_cast<kit::NavigationControllerDelegate>(self));
    nav->setViewControllers({root});
    tabs.push_back(nav);
  }
  tabBarController_->setViewControllers(tabs);
  tabBarController_->setSelectedIndex(0);
  tabBarController_->setDelegate(std::static_pointer_cast<kit::TabBarControllerDelegate>(self));
  tabBarController_->tabBar()->setTintColor(kit::Color::rgba(110 / 255.0, 214 / 255.0, 82 / 255.0, 1));
  UIViewViewDraw::drawCommonBackGroundColor(*tabBarController_->view());
  return tabBarController_;
}

std::shared_ptr<kit::TabBarItem> KSAppDelegate::fetchTabBarItemWithTitle(const std::string& title,
                                                                        const std::string& selectedImageName,
                                                                        const std::string& normalImageName) {
  return std::make_shared<kit::TabBarItem>(title, kit::Image::imageNamed(normalImageName),
                                           kit::Image::imageNamed(selectedImageName));
}

void KSAppDelegate::tagsAliasCallback(int, const std::optional<std::set<std::string>>&,
                                      const std::optional<std::string>&) {}

void KSAppDelegate::navigationControllerWillShowViewController(kit::NavigationController&, kit::ViewController&,
                                                               bool) {}

void KSAppDelegate::navigationControllerDidShowViewController(kit::NavigationController&, kit::ViewController&,
                                                              bool) {}
