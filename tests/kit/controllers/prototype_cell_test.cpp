/*
 * Tests table cells described as prototypes inside a storyboard. One JSON text holds a navigation
 * scene and a notes scene whose table has a prototype cell; the classes it names are registered in
 * SetUp, before a test loads it. Dequeuing by the prototype's reuse identifier builds cells with
 * their own outlets and actions. The second test edits the parsed JSON to name an unknown class
 * and expects the view load to report it.
 */
#include <gtest/gtest.h>

#include "kit/controllers/bar_button_item.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/storyboard.h"
#include "kit/controllers/table_view_controller.h"
#include "ui/window_test.h"

namespace {

// A row whose labels come from its prototype.
class NoteCell : public kit::TableViewCell, public kit::NibConnectable {
 public:
  NoteCell() {
    bindOutlet("titleLabel", titleLabel);
    bindAction("starTapped", [this](kit::Object*) { ++stars; });
  }
  // Weak, since the label is held by the content view it sits in; lock() gives null once the label
  // is gone.
  std::weak_ptr<kit::Label> titleLabel;
  int stars = 0;
};

class NotesScreen : public kit::TableViewController {
 public:
  NotesScreen() {
    bindAction("addTapped", [this](kit::Object*) { ++adds; });
  }
  int adds = 0;
};

// rootScene refers to another scene by its id. The last test reaches the label through its
// position in these arrays, so reordering them changes what that test edits.
const char* kNotes = R"({
  "initialScene": "nav",
  "scenes": [
    { "id": "nav", "controller": { "class": "NavigationController" }, "rootScene": "notes" },
    { "id": "notes", "controller": { "class": "NotesScreen" },
      "navigationItem": { "title": "笔记",
        "rightBarButtonItem": { "class": "BarButtonItem", "properties": { "title": "添加" },
                                "actions": [ { "selector": "addTapped" } ] } },
      "view": { "class": "TableView",
        "prototypes": [
          { "class": "NoteCell", "properties": { "reuseIdentifier": "note" },
            "subviews": [
              { "class": "Label", "outlet": "titleLabel", "properties": { "frame": [16, 10, 200, 20] } },
              { "class": "Button", "properties": { "frame": [260, 5, 44, 34], "title": "★" },
                "actions": [ { "selector": "starTapped" } ] } ] } ] } }
  ] })";

class PrototypeCellTest : public kstest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    kit::ClassRegistry::shared().registerClass<NoteCell>("NoteCell");
    kit::ClassRegistry::shared().registerClass<NotesScreen>("NotesScreen");
  }
};

TEST_F(PrototypeCellTest, EachDequeueMakesAFreshConnectedCellAndTheSceneHasItsBarButton) {
  kit::OptError error;
  auto sb = kit::Storyboard::storyboardWithData(kit::Value::parse(kNotes), &error);
  ASSERT_TRUE(sb);
  auto nav = std::dynamic_pointer_cast<kit::NavigationController>(sb->instantiateInitialViewController(&error));
  ASSERT_TRUE(nav) << error->failureReason;
  auto screen = std::dynamic_pointer_cast<NotesScreen>(nav->topViewController());
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->navigationItem()->title(), "笔记");
  auto add = screen->navigationItem()->rightBarButtonItem();
  ASSERT_TRUE(add);
  EXPECT_EQ(add->title(), "添加");
  add->performAction();
  EXPECT_EQ(screen->adds, 1);

  auto table = screen->tableView();
  ASSERT_FALSE(screen->viewLoadError());
  auto a = std::dynamic_pointer_cast<NoteCell>(table->dequeueReusableCellWithIdentifier("note", {0, 0}));
  // The first cell is still held and was not handed back for reuse, so a second, distinct object
  // is expected.
  auto b = std::dynamic_pointer_cast<NoteCell>(table->dequeueReusableCellWithIdentifier("note", {0, 1}));
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  ASSERT_TRUE(a->titleLabel.lock());
  EXPECT_NE(a->titleLabel.lock(), b->titleLabel.lock());
  EXPECT_EQ(a->titleLabel.lock()->superview(), a->contentView());
  EXPECT_EQ(a->reuseIdentifier(), "note");
  // The button is last in the prototype's subviews, so back() finds it.
  auto star = std::dynamic_pointer_cast<kit::Button>(a->contentView()->subviews().back());
  ASSERT_TRUE(star);
  star->sendActionsForControlEvents(kit::ControlEventTouchUpInside);
  EXPECT_EQ(a->stars, 1);
  EXPECT_EQ(b->stars, 0);
}

TEST_F(PrototypeCellTest, ABrokenPrototypeFailsTheLoad) {
  auto data = kit::Value::parse(kNotes);
  // scenes[1] is the notes scene, prototypes[0] its NoteCell and subviews[0] the title label.
  data["scenes"][1]["view"]["prototypes"][0]["subviews"][0]["class"] = "NoSuchLabel";
  auto sb = kit::Storyboard::storyboardWithData(data);
  auto nav = std::dynamic_pointer_cast<kit::NavigationController>(sb->instantiateInitialViewController());
  auto screen = nav->topViewController();
  // The bad class is reported through viewLoadError, so the view has to be loaded before that is
  // read.
  screen->loadViewIfNeeded();
  ASSERT_TRUE(screen->viewLoadError());
  EXPECT_NE(screen->viewLoadError()->failureReason.find("NoSuchLabel"), std::string::npos);
}

}  // namespace
