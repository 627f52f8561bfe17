/*
 * Checks nib and storyboard loading from the data through to a live window. A sign-in screen binds
 * its outlets and actions in its constructor, loads its view from a nib file and is then tapped
 * and rendered. A table of bad nibs is loaded against the same kind of owner to check the reasons
 * given for refusal. The storyboard test puts the initial scene in the window and follows segues
 * by identifier, using the recorded prepareForSegue calls as evidence.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/storyboard.h"
#include "kit/foundation/paths.h"
#include "kit/graphics/image.h"
#include "kit/views/button.h"
#include "kit/views/label.h"
#include "ui/window_test.h"

namespace {

// Relative to the working directory, so the tests have to be started from the directory that holds
// tests/.
const std::filesystem::path kData = std::filesystem::path("tests/kit/controllers/data");

// A sign-in screen whose view comes from a nib file, with outlets and actions.
class SignInScreen : public kit::ViewController {
 public:
  // The names are bound at construction, before loadView passes this object to the loader as
  // owner, so the nib's outlets and actions can be matched to these members and handlers.
  SignInScreen() {
    bindOutlet("captionLabel", captionLabel);
    bindOutlet("loginButton", loginButton);
    bindOutlet("cancelItem", cancelItem);
    bindAction("loginTapped", [this](kit::Object* sender) {
      ++logins;
      senderWasButton = sender == loginButton.get();
    });
    bindAction("forgotTapped", [this](kit::Object*) { ++forgots; });
    bindAction("cancelTapped", [this](kit::Object*) { ++cancels; });
  }
  // shared_from_this needs the screen to be owned by a shared_ptr already, so create it with
  // make_shared. No view is set here; the test expects the nib's first top-level object to have
  // become view().
  void loadView() override { nib = kit::NibLoader::loadNibFile(kData / "sign_in.json", shared_from_this(), &error); }
  // cancelItem is filled by the load, so this has to run after loadView.
  void viewDidLoad() override { navigationItem()->setRightBarButtonItem(cancelItem); }

  std::optional<kit::NibContents> nib;
  kit::OptError error;
  std::shared_ptr<kit::Label> captionLabel;
  std::shared_ptr<kit::Button> loginButton;
  std::shared_ptr<kit::BarButtonItem> cancelItem;
  int logins = 0, forgots = 0, cancels = 0;
  bool senderWasButton = false;
};

class NibTest : public kstest::WindowTest {
 protected:
};

TEST_F(NibTest, SignInScreenLoadsWithOutletsAndActionsAndRenders) {
  auto screen = std::make_shared<SignInScreen>();
  auto nav = std::make_shared<kit::NavigationController>(screen);
  kit::setRootViewController(window, nav);
  ASSERT_FALSE(screen->error) << screen->error->failureReason;
  ASSERT_TRUE(screen->nib);
  // Top-level objects in the file's order.
  ASSERT_EQ(screen->nib->topLevelObjects.size(), 2u);
  EXPECT_EQ(screen->nib->topLevelObjects[0], screen->view());
  EXPECT_EQ(screen->nib->topLevelObjects[1], screen->cancelItem);
  ASSERT_NE(screen->captionLabel, nullptr);
  EXPECT_EQ(screen->captionLabel->text(), "Kestova健康");
  EXPECT_TRUE(screen->captionLabel->font().isBold());
  EXPECT_EQ(screen->view()->viewWithTag(11), screen->captionLabel);
  EXPECT_EQ(std::dynamic_pointer_cast<kit::Label>(screen->view()->viewWithTag(22))->text(), "密码：••••••");
  EXPECT_EQ(screen->loginButton->titleForState(kit::ControlStateHighlighted), std::optional<std::string>("登录中"));
  EXPECT_EQ(screen->loginButton->frame(), kit::Rect(20, 250, 280, 44));

  // {140, 22} is the middle of the 280 by 44 button in its own coordinates; the tap needs window
  // coordinates.
  window->tapAt(screen->loginButton->convertPointToWindow({140, 22}));
  EXPECT_EQ(screen->logins, 1);
  EXPECT_TRUE(screen->senderWasButton);
  window->tapAt(screen->view()->viewWithTag(32)->convertPointToWindow({50, 15}));
  EXPECT_EQ(screen->forgots, 1);
  auto bar = nav->navigationBar();
  ASSERT_EQ(bar->rightViews().size(), 1u);
  window->tapAt(bar->rightViews()[0]->convertPointToWindow({5, 5}));
  EXPECT_EQ(screen->cancels, 1);

  auto picture = window->renderImage();
  ASSERT_NE(picture, nullptr);
  // The picture has two pixels per point, hence the factor 2 below. The point (30, 260) lies in
  // the button, which spans 20 to 300 across and 250 to 294 down; (5, 400) lies outside it.
  EXPECT_EQ(picture->pixelWidth(), 640);
  // The login button's green and the page's grey are where the nib put them.
  kit::Color green = picture->pixelAt(2 * 30, 2 * 260);
  EXPECT_NEAR(green.green(), 214 / 255.0, 0.02);
  kit::Color grey = picture->pixelAt(2 * 5, 2 * 400);
  EXPECT_NEAR(grey.red(), 231 / 255.0, 0.02);
  if (const char* out = std::getenv("KS_NIB_PICTURE")) {
    ASSERT_FALSE(picture->writePNG(out));
  }
}

TEST_F(NibTest, BadNibsAreRefusedWithAClearReason) {
  struct Case {
    const char* name;
    const char* json;
    // Text to find within the failure reason, not the whole of it. A known property with a bad
    // value gets the same wording as an unknown one: a frame of two numbers gives "no property
    // 'frame'".
    const char* reason;
  } cases[] = {
      {"no objects", R"({"things": []})", "array of objects"},
      {"unknown class", R"({"objects": [{"class": "NoSuchView"}]})", "unknown class 'NoSuchView'"},
      {"unknown property", R"({"objects": [{"class": "Label", "properties": {"colour": 1}}]})", "no property 'colour'"},
      {"bad value", R"({"objects": [{"class": "View", "properties": {"frame": [1, 2]}}]})", "no property 'frame'"},
      {"missing outlet", R"({"objects": [{"class": "View", "outlet": "nothing"}]})", "no outlet 'nothing'"},
      {"missing action", R"({"objects": [{"class": "Button", "actions": [{"selector": "gone"}]}]})",
       "no action 'gone'"},
      {"subview not a view", R"({"objects": [{"class": "View", "subviews": [{"class": "BarButtonItem"}]}]})",
       "not a view"},
      {"duplicate id", R"({"objects": [{"class": "View", "id": "a"}, {"class": "View", "id": "a"}]})", "two objects"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto owner = std::make_shared<SignInScreen>();
    kit::OptError error;
    auto nib = kit::NibLoader::loadNib(kit::Value::parse(c.json), owner, &error);
    EXPECT_FALSE(nib);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, kit::kNibErrorDomain);
    EXPECT_NE(error->failureReason.find(c.reason), std::string::npos) << error->failureReason;
  }
  kit::OptError error;
  EXPECT_FALSE(kit::NibLoader::loadNibNamed("NoSuchNib", nullptr, &error));
  ASSERT_TRUE(error);
  // Nib data is read whole only below a sane size.
  const auto big = dataRoot() / "big.json";
  { std::ofstream(big) << R"({"objects": []})"; }
  // The stream above is a temporary, closed at the end of its statement, so the file is complete
  // before it is extended. It ends up one byte over the limit.
  std::filesystem::resize_file(big, kit::paths::kMaximumDataFileBytes + 1);
  EXPECT_FALSE(kit::NibLoader::loadNibFile(big, nullptr, &error));
  ASSERT_TRUE(error);
  EXPECT_NE(error->failureReason.find("larger than"), std::string::npos) << error->failureReason;
  // A controller whose nib is missing still gets a plain view and the reason.
  auto vc = std::make_shared<kit::ViewController>("NoSuchNib");
  // view() comes first because it triggers the load; the error can be read afterwards.
  EXPECT_NE(vc->view(), nullptr);
  EXPECT_TRUE(vc->viewLoadError());
}

class ReminderListScreen : public kit::ViewController {
 public:
  ReminderListScreen() { bindOutlet("emptyLabel", emptyLabel); }
  void prepareForSegue(kit::StoryboardSegue& segue, const std::shared_ptr<kit::Object>&) override {
    // Adds one entry per call, such as "kNewRemindDetailVCSegue->提醒详情". The destination already
    // exists and has its title at this point.
    prepared.push_back(segue.identifier() + "->" + segue.destinationViewController()->title());
  }
  std::shared_ptr<kit::Label> emptyLabel;
  std::vector<std::string> prepared;
};

TEST_F(NibTest, StoryboardScenesAndSeguesByIdentifier) {
  kit::ClassRegistry::shared().registerClass<ReminderListScreen>("ReminderListScreen");
  std::ifstream in(kData / "reminders.json");
  std::stringstream text;
  text << in.rdbuf();
  kit::OptError error;
  auto storyboard = kit::Storyboard::storyboardWithData(kit::Value::parse(text.str()), &error);
  ASSERT_TRUE(storyboard) << error->failureReason;
  auto nav = std::dynamic_pointer_cast<kit::NavigationController>(storyboard->instantiateInitialViewController());
  ASSERT_TRUE(nav);
  auto list = std::dynamic_pointer_cast<ReminderListScreen>(nav->topViewController());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->title(), "自我计划");
  kit::setRootViewController(window, nav);
  ASSERT_NE(list->emptyLabel, nullptr);
  EXPECT_EQ(list->emptyLabel->text(), "暂无提醒");

  // The returned value is an error, so false means the segue was performed.
  EXPECT_FALSE(list->performSegueWithIdentifier("kNewRemindDetailVCSegue"));
  fastForwardBy(1);
  EXPECT_EQ(list->prepared, std::vector<std::string>{"kNewRemindDetailVCSegue->提醒详情"});
  EXPECT_EQ(nav->topViewController()->title(), "提醒详情");
  EXPECT_TRUE(nav->topViewController()->hidesBottomBarWhenPushed());
  nav->popViewControllerAnimated(false);

  EXPECT_FALSE(list->performSegueWithIdentifier("presentHelp"));
  fastForwardBy(1);
  // The help screen is presented by the navigation controller, although the segue was performed on
  // the list.
  ASSERT_NE(nav->presentedViewController(), nullptr);
  EXPECT_EQ(nav->presentedViewController()->title(), "帮助");

  auto unknown = list->performSegueWithIdentifier("noSuchSegue");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->domain, kit::kStoryboardErrorDomain);
  // Two entries from the two segues that worked: the unknown one failed without prepareForSegue
  // being called.
  EXPECT_EQ(list->prepared.size(), 2u);
}

}  // namespace
