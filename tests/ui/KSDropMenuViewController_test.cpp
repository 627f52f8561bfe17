/*
 * Drives a drop-down menu hung from a navigation title, on a simulated clock, and checks its
 * geometry, timing, touches and looks. The fixture puts a host controller in a navigation
 * controller and installs the menu in it. A test then toggles the menu through openDropMenu or a
 * tap, and advances the UI driver before it reads the state. That wait matters because opening
 * takes effect only after a fade, while closing takes effect at once and only the hiding comes
 * later. Chosen items reach the host's picks through the menu's block, and contentTaps shows
 * whether a touch got past the menu.
 */
#include "ui/KSDropMenuViewController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kit/controllers/navigation_controller.h"
#include "kit_test.h"
#include "ui/golden.h"
#include "ui/ui_driver.h"

namespace {

using kit::Rect;
using kit::Value;

// Builds a fresh list on each call, so a test may change its copy. The stored indexes skip some
// numbers, so from the fourth entry on they differ from the position: position 3 holds index 6,
// position 5 holds index 9. The tests pick entries by position.
Value checkItems() {
  const std::pair<int, const char*> items[] = {{0, "血压"}, {1, "心电"},   {2, "体温"},   {6, "血糖"},
                                               {7, "血氧"}, {9, "体成分"}, {10, "计步器"}};
  Value list = Value::array();
  for (auto& [index, text] : items) list.push_back(Value{{kMenuItemIndexKey, index}, {kMenuItemTextKey, text}});
  return list;
}

// The host as the check-item container sets it up: child controller, view
// over its bounds, then didMoveToParentViewController.
class Host : public kit::ViewController {
 public:
  // Its view begins below the navigation bar.
  Host() { setEdgesForExtendedLayout(kit::RectEdgeNone); }
  void viewDidLoad() override {
    view()->setBackgroundColor(kit::Color::white(0.9));
    content = kit::Button::buttonWithType(kit::ButtonType::Custom);
    // Spans y 300 to 344 in the host's view, below the 120-point panel, so an open menu covers it
    // with the backdrop alone.
    content->setFrame({60, 300, 200, 44});
    content->setTitle("开始测量");
    content->setTitleColor(kit::Color::blackColor());
    content->addAction([this](kit::Control&) { ++contentTaps; }, kit::ControlEventTouchUpInside);
    view()->addSubview(content);
  }
  // Needs a host already owned by a shared pointer, and a view whose bounds are final, since the
  // menu's frame is taken from them here.
  void install(const Value& items, long index) {
    // The host owns the menu and the block is handed to the menu; a strong capture could keep both
    // alive for good.
    std::weak_ptr<Host> weak = sharedAs<Host>();
    menu = KSDropMenuViewController::initWithParentViewController(sharedAs<kit::ViewController>(), items, index,
                                                                  [weak](const Value& item) {
                                                                    if (auto self = weak.lock())
                                                                      self->picks.push_back(item);
                                                                  });
    addChildViewController(menu);
    view()->addSubview(menu->view());
    menu->view()->setFrame(view()->bounds());
    menu->didMoveToParentViewController(this);
  }
  std::shared_ptr<KSDropMenuViewController> menu;
  kit::ButtonPtr content;
  // Each item the block delivered, in order; a test that taps several times clears it first.
  std::vector<Value> picks;
  int contentTaps = 0;
};

// Holds one installed menu, with the first item, "血压", as its title. Each test starts with the
// menu closed.
class KSDropMenuViewControllerTest : public kstest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    host = std::make_shared<Host>();
    nav = std::make_shared<kit::NavigationController>(host);
    nav->navigationBar()->setBarTintColor(kit::Color::rgba(36 / 255.0, 173 / 255.0, 91 / 255.0));
    kit::setRootViewController(ui.windowPtr(), nav);
    // Lets the navigation controller lay out the host first, because install reads the host's
    // bounds right after.
    ui.runUntilIdle();
    host->install(checkItems(), 0);
    menu = host->menu;
  }
  // Recovers the rotation from the transform, where a is the cosine and b the sine. The result
  // lies between -π and π, so a half turn may come out with either sign and callers compare its
  // absolute value.
  double arrowAngle() const {
    auto t = menu->navigationTitleIndicatorImageView()->transform();
    return std::atan2(t.b, t.a);
  }
  kstest::UIDriver ui;
  std::shared_ptr<Host> host;
  std::shared_ptr<kit::NavigationController> nav;
  std::shared_ptr<KSDropMenuViewController> menu;
};

TEST_F(KSDropMenuViewControllerTest, BuildsTitleViewAndPanelOfThreeItemsARow) {
  EXPECT_EQ(host->navigationItem()->titleView(), menu->navigationTitleView());
  EXPECT_EQ(menu->edgesForExtendedLayout(), kit::RectEdgeNone);
  auto label = menu->titleLabel();
  EXPECT_EQ(label->text(), "血压");
  EXPECT_EQ(label->frame(), Rect(0, 0, 60, 44));
  EXPECT_EQ(label->textAlignment(), kit::TextAlignment::Center);
  auto arrow = menu->navigationTitleIndicatorImageView();
  double aw = arrow->frame().width();
  // The arrow's left edge meets the label's right edge at x = 60, which makes the whole title view
  // 60 + aw wide.
  EXPECT_DOUBLE_EQ(arrow->center().x, 60 + aw / 2);
  EXPECT_DOUBLE_EQ(arrow->center().y, 22);
  // The navigation bar centres the title view.
  EXPECT_EQ(menu->navigationTitleView()->frame().size, (kit::Size{60 + aw, 44}));

  auto panel = menu->menuView();
  // Seven items at three a row need three rows of 40 points, hence 120. The hidden place is the
  // same rectangle moved up by its own height.
  EXPECT_EQ(menu->menuShownRect(), Rect(0, 0, 320, 120));
  EXPECT_EQ(menu->menuHiddenRect(), Rect(0, -120, 320, 120));
  EXPECT_EQ(panel->frame(), menu->menuHiddenRect());
  ASSERT_EQ(panel->subviews().size(), 7u);
  // Item i sits at column i % 3 and row i / 3: item 4 is at (w, 40). A third of 320 is not exact
  // in binary, so x and width are compared with a tolerance.
  double w = 320.0 / 3;
  const kit::Point origins[] = {{0, 0}, {w, 0}, {2 * w, 0}, {0, 40}, {w, 40}, {2 * w, 40}, {0, 80}};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    auto& b = panel->subviews()[i];
    // The tag is the position in the list, not the stored index: the fourth button has tag 3
    // although its item carries 6.
    EXPECT_EQ(b->tag(), i);
    EXPECT_NEAR(b->frame().x(), origins[i].x, 1e-9);
    EXPECT_EQ(b->frame().y(), origins[i].y);
    EXPECT_NEAR(b->frame().width(), w, 1e-9);
    EXPECT_EQ(b->frame().height(), 40);
  }
  // The backdrop spans the width, below the navigation and status bars of
  // the screen on top.
  EXPECT_EQ(menu->backGroundView()->frame(), Rect(0, 0, 320, 568 - 44 - 20));
  // First among the subviews means lowest, so the backdrop cannot cover the panel.
  EXPECT_EQ(menu->view()->subviews().front(), menu->backGroundView());
}

TEST_F(KSDropMenuViewControllerTest, OpensAfterTheFadeAndClosesAtOnce) {
  auto root = menu->view();
  // Closed.
  EXPECT_TRUE(root->isHidden());
  EXPECT_EQ(root->alpha(), 0);
  EXPECT_EQ(menu->backGroundView()->alpha(), 0);
  EXPECT_FALSE(menu->isCurrentOpenState());
  EXPECT_NEAR(arrowAngle(), 0, 1e-9);

  menu->openDropMenu();
  EXPECT_FALSE(root->isHidden());
  EXPECT_EQ(root->alpha(), 1);
  // The two steps, 0.09 and 0.11 s after the call, bracket a fade of 0.1 s; the open state may
  // change only once it has ended.
  ui.advance(0.09);
  EXPECT_FALSE(menu->isCurrentOpenState());  // still fading in
  ui.advance(0.02);
  EXPECT_TRUE(menu->isCurrentOpenState());
  ui.advance(2);
  EXPECT_EQ(menu->backGroundView()->alpha(), 1);
  EXPECT_EQ(menu->menuView()->frame(), menu->menuShownRect());
  EXPECT_NEAR(std::abs(arrowAngle()), M_PI, 1e-9);

  menu->openDropMenu();  // toggles: closes
  EXPECT_FALSE(menu->isCurrentOpenState());
  // Closing is bracketed the same way, at 0.29 and 0.31 s around a fade-out of 0.3 s.
  ui.advance(0.29);
  EXPECT_FALSE(root->isHidden());  // still catching taps while fading out
  ui.advance(0.02);
  EXPECT_TRUE(root->isHidden());
  EXPECT_EQ(root->alpha(), 0);
  EXPECT_EQ(menu->menuView()->frame(), menu->menuHiddenRect());
  EXPECT_NEAR(arrowAngle(), 0, 1e-9);
}

// The toggle goes by the open state, which is still false during the fade, so a second call opens
// rather than closes.
TEST_F(KSDropMenuViewControllerTest, ToggleDuringTheFadeRestartsIt) {
  menu->openDropMenu();
  ui.advance(0.05);
  menu->openDropMenu();  // still closed: opens again, replacing the fade
  // Now 0.11 s after the first call but 0.06 s after the second. The first fade would have ended
  // by now, so a closed state shows it was replaced; 0.05 s later the second one is through.
  ui.advance(0.06);
  EXPECT_FALSE(menu->isCurrentOpenState());
  ui.advance(0.05);
  EXPECT_TRUE(menu->isCurrentOpenState());
}

TEST_F(KSDropMenuViewControllerTest, TapsOnTitleItemsAndBackdrop) {
  struct Case {
    const char* name;
    const char* tap;    // an item text, "title" or "backdrop"
    const char* title;  // the title afterwards
    int pickedIndex;    // -1: no pick
  };
  // Choosing the item already shown still reports a pick, while the backdrop and the title close
  // the menu without one. The picked index is a position in checkItems().
  const Case cases[] = {
      {"another item", "体温", "体温", 2},
      {"the item shown", "血压", "血压", 0},
      {"backdrop", "backdrop", "血压", -1},
      {"title", "title", "血压", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one menu, so the title and picks left by the case before are reset.
    menu->titleLabel()->setText("血压");
    host->picks.clear();
    ASSERT_TRUE(ui.tap(menu->navigationTitleView()));
    ui.advance(2);
    ASSERT_TRUE(menu->isCurrentOpenState());
    std::string tap = c.tap;
    // Window coordinates: the bars take 64 points and the panel 120, so it ends at y = 184 and 400
    // is well inside the backdrop.
    if (tap == "backdrop") ui.tapAt({160, 400});
    else if (tap == "title") ASSERT_TRUE(ui.tap(menu->navigationTitleView()));
    else ASSERT_TRUE(ui.tapText(tap));
    EXPECT_FALSE(menu->isCurrentOpenState());
    EXPECT_EQ(menu->titleLabel()->text(), c.title);
    if (c.pickedIndex < 0) {
      EXPECT_TRUE(host->picks.empty());
    } else {
      ASSERT_EQ(host->picks.size(), 1u);
      EXPECT_EQ(host->picks[0], checkItems()[static_cast<size_t>(c.pickedIndex)]);
    }
    ui.advance(1);
    EXPECT_TRUE(menu->view()->isHidden());
  }
}

TEST_F(KSDropMenuViewControllerTest, ClosedMenuLetsTheHostHaveItsTouches) {
  // The menu's view lies over the whole host even when closed; being hidden is what lets this tap
  // through.
  ASSERT_TRUE(ui.tapText("开始测量"));
  EXPECT_EQ(host->contentTaps, 1);
  menu->openDropMenu();
  ui.advance(2);
  // 64 points of bars plus the button's centre, 300 + 22, in the host's view.
  ui.tapAt({160, 64 + 322});  // where the host's button lies, now under the backdrop
  EXPECT_EQ(host->contentTaps, 1);
  EXPECT_FALSE(menu->isCurrentOpenState());
}

TEST_F(KSDropMenuViewControllerTest, LongTitleShrinksToHalfItsSize) {
  Value items = checkItems();
  items[0][kMenuItemTextKey] = "体成分和体重指数";
  auto other = std::make_shared<Host>();
  // This host is in no window or navigation controller, so its view is loaded by hand before
  // install uses it.
  other->loadViewIfNeeded();
  other->install(items, 0);
  auto label = other->menu->titleLabel();
  EXPECT_EQ(label->font().pointSize(), 20);
  EXPECT_TRUE(label->adjustsFontSizeToFitWidth());
  EXPECT_DOUBLE_EQ(label->minimumScaleFactor(), 0.5);
  EXPECT_LT(label->effectiveFontSize(), 20);
  // The floor is the font size times the minimum scale: 20 × 0.5 = 10.
  EXPECT_GE(label->effectiveFontSize(), 10);
}

// A title that fills its label ("体成分" at bold 20) keeps clear of the
// arrow: a gap of ink-free columns between them, in the title view's
// picture.
TEST_F(KSDropMenuViewControllerTest, AFullTitleDoesNotTouchItsArrow) {
  auto other = std::make_shared<Host>();
  other->loadViewIfNeeded();
  // Position 5 in the list, the entry whose stored index is 9.
  other->install(checkItems(), 5);
  ASSERT_EQ(other->menu->titleLabel()->text(), "体成分");
  const auto& titleView = other->menu->navigationTitleView();
  const auto picture = kit::snapshotView(*titleView, 2);
  // One flag per pixel column, set once a pixel in it has alpha above 0.2, so faint edge smoothing
  // does not count as ink.
  std::vector<bool> ink(picture->pixelWidth(), false);
  for (int x = 0; x < picture->pixelWidth(); ++x)
    for (int y = 0; y < picture->pixelHeight() && !ink[x]; ++y) ink[x] = picture->pixelAt(x, y).alpha() > 0.2;
  // The widest ink-free run between the last ink of the title and the arrow's.
  const int titleEnd = static_cast<int>(other->menu->titleLabel()->frame().maxX() * 2);
  // Both scans start at the label's right edge, column 120 for a 60-point label at scale 2. This
  // one walks left to just after the title's last ink, the next walks right to the arrow's first.
  // With title ink up to column 115 and arrow ink from 124, the gap is 124 - 116 = 8 pixels, or 4
  // points.
  int gapStart = titleEnd;
  while (gapStart > 0 && !ink[gapStart - 1]) --gapStart;
  int gapEnd = titleEnd;
  while (gapEnd < picture->pixelWidth() && !ink[gapEnd]) ++gapEnd;
  // Without this check, a picture with no arrow would count the blank right side as a wide gap.
  ASSERT_LT(gapEnd, picture->pixelWidth()) << "no arrow";
  EXPECT_GE((gapEnd - gapStart) / 2.0, 3.0);
}

TEST_F(KSDropMenuViewControllerTest, OpenMenuLooksLikeAPanelUnderTheTitle) {
  host->menu->titleLabel();
  menu->openDropMenu();
  // Long enough for the fade, the panel and the arrow to come to rest, so the picture is the same
  // on each run.
  ui.advance(2);
  EXPECT_TRUE(kstest::matchesGolden(*ui.render(), "tests/ui/golden/drop_menu_open.png", {16, 60}));
}

}  // namespace
