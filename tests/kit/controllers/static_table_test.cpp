/*
 * Tests a table screen whose rows, cells and controls come from a storyboard file, and the same
 * controller made directly in code. The fixture registers the application classes by name and then
 * parses a JSON file into a storyboard; the registration comes first because the file refers to
 * those classes by name. The long test follows one screen through its life: loaded into a window,
 * checked for outlets, tags and row sizes, tapped, scrolled far away and back, and at last drawn
 * to a picture. What ties its steps together is that a static cell belongs to the controller and
 * not to the table's pool of reusable cells.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/storyboard.h"
#include "kit/controllers/table_view_controller.h"
#include "kit/views/segmented_control.h"
#include "kit/views/switch.h"
#include "kit/views/text_field.h"
#include "kit/views/text_view.h"
#include "ui/ui_driver.h"
#include "ui/window_test.h"

namespace {

const std::filesystem::path kStaticTableData = std::filesystem::path("tests/kit/controllers/data");

// Application input classes, registered by name like the screens' own.
class NameField : public kit::TextField {};
class NoteInput : public kit::TextView {};

// A questionnaire page: a static table whose controls sit in its cells.
class SurveyScreen : public kit::TableViewController {
 public:
  // The names are those a storyboard can refer to; an outlet is null until the scene fills it. The
  // actions only count, so a tap delivered twice shows as 2 and not as a success.
  SurveyScreen() {
    bindOutlet("nameField", nameField);
    bindOutlet("noteInput", noteInput);
    bindOutlet("saveButton", saveButton);
    bindAction("saveTapped", [this](kit::Object*) { ++saves; });
    bindAction("sexChanged", [this](kit::Object*) { ++sexChanges; });
  }
  // The control with the tag inside the row's cell, as the pages find them.
  kit::ViewPtr control(long section, long row, int tag) {
    // This asks the controller and not the table, so a row scrolled out of sight still gives its
    // cell; the table's own lookup gives null for it.
    auto cell = cellForRowAtIndexPath(*tableView(), {section, row});
    return cell ? cell->viewWithTag(tag) : nullptr;
  }
  std::shared_ptr<NameField> nameField;
  std::shared_ptr<NoteInput> noteInput;
  std::shared_ptr<kit::Button> saveButton;
  int saves = 0, sexChanges = 0;
};

class StaticTableTest : public kstest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    auto& registry = kit::ClassRegistry::shared();
    registry.registerClass<SurveyScreen>("SurveyScreen");
    registry.registerClass<NameField>("NameField");
    registry.registerClass<NoteInput>("NoteInput");
  }
  std::shared_ptr<kit::Storyboard> load(const std::string& file) {
    // The path is relative, so the tests have to run from the directory that holds tests/.
    std::ifstream in(kStaticTableData / file);
    std::stringstream text;
    text << in.rdbuf();
    kit::OptError error;
    auto sb = kit::Storyboard::storyboardWithData(kit::Value::parse(text.str()), &error);
    // The streamed text is evaluated only when the check fails, so error is not read after a good
    // load.
    EXPECT_TRUE(sb) << error->failureReason;
    return sb;
  }
};

TEST_F(StaticTableTest, StoryboardStaticTableLoadsConnectsAndKeepsItsCells) {
  auto storyboard = load("survey.json");
  ASSERT_TRUE(storyboard);
  auto nav = std::dynamic_pointer_cast<kit::NavigationController>(storyboard->instantiateInitialViewController());
  ASSERT_TRUE(nav);
  auto screen = std::dynamic_pointer_cast<SurveyScreen>(nav->topViewController());
  ASSERT_TRUE(screen);
  // Outlets, rows and taps below all need the view loaded and in the window, so the load error is
  // checked right after this.
  kit::setRootViewController(window, nav);
  ASSERT_FALSE(screen->viewLoadError()) << screen->viewLoadError()->failureReason;

  auto table = screen->tableView();
  ASSERT_TRUE(table);
  EXPECT_EQ(screen->view(), table);
  EXPECT_EQ(table->style(), kit::TableViewStyle::Grouped);
  // The cast brings the screen to the interface type the table holds, so that like pointers are
  // compared.
  EXPECT_EQ(table->dataSource(), std::static_pointer_cast<kit::TableViewDataSource>(screen));
  EXPECT_EQ(table->numberOfSections(), 3);
  EXPECT_EQ(table->numberOfRowsInSection(2), 10);
  // Index paths are {section, row}: {0, 2} is the third row of the first section.
  EXPECT_DOUBLE_EQ(table->rectForRowAtIndexPath({0, 2}).height(), 60);
  EXPECT_DOUBLE_EQ(table->rectForRowAtIndexPath({1, 0}).height(), 100);
  EXPECT_DOUBLE_EQ(table->rectForRowAtIndexPath({0, 0}).height(), 44);
  EXPECT_EQ(screen->titleForHeaderInSection(*table, 1), std::optional<std::string>("备注"));
  EXPECT_EQ(screen->titleForFooterInSection(*table, 1), std::optional<std::string>("最多 140 字"));

  // Outlets into the cells, the application classes by name.
  ASSERT_TRUE(screen->nameField);
  ASSERT_TRUE(screen->noteInput);
  ASSERT_TRUE(screen->saveButton);
  EXPECT_EQ(screen->nameField->placeholder(), "请输入姓名");
  EXPECT_EQ(screen->noteInput->text(), "每天散步三十分钟");
  // Controls found by tag inside their row's cell.
  EXPECT_EQ(screen->control(0, 0, 101), screen->nameField);
  auto sex = std::dynamic_pointer_cast<kit::SegmentedControl>(screen->control(0, 1, 102));
  ASSERT_TRUE(sex);
  EXPECT_EQ(sex->selectedSegmentIndex(), 0);
  auto smoking = std::dynamic_pointer_cast<kit::Switch>(screen->control(0, 2, 103));
  ASSERT_TRUE(smoking);
  EXPECT_TRUE(smoking->isOn());
  EXPECT_EQ(screen->control(1, 0, 201), screen->noteInput);

  // Actions reach the controller through taps on screen.
  kstest::UIDriver ui(window);
  EXPECT_TRUE(ui.tap(screen->saveButton));
  EXPECT_EQ(screen->saves, 1);
  // The point is in the control's own coordinates and picks a segment, which a tap on the view as
  // a whole would not: x = 90 falls in the second one, so the index goes from 0 to 1.
  window->tapAt(sex->convertPointToWindow({90, 14}));
  EXPECT_EQ(sex->selectedSegmentIndex(), 1);
  EXPECT_EQ(screen->sexChanges, 1);

  // Scrolled far away and back, the first cell is the same object, still
  // holding what was typed, and never handed to another row.
  auto first = table->cellForRowAtIndexPath({0, 0});
  ASSERT_TRUE(first);
  // The typed text is in no file, so a cell built afresh from the storyboard would come back
  // without it.
  EXPECT_TRUE(ui.typeText(screen->nameField, "李四"));
  // Section 2 has ten rows and is the last of three, so {2, 9} is the row farthest from the first.
  ASSERT_TRUE(table->scrollToRowAtIndexPath({2, 9}, kit::TableViewScrollPosition::Bottom, false));
  // The lookups that follow depend on which rows are visible, so the layout is done now and not
  // left to a later pass.
  table->layoutIfNeeded();
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), nullptr);  // out of sight
  EXPECT_EQ(screen->cellForRowAtIndexPath(*table, {0, 0}), first);
  EXPECT_EQ(screen->control(0, 0, 101), screen->nameField);
  // Null here means that no cell which left the screen was put up for reuse under this identifier.
  EXPECT_EQ(table->dequeueReusableCellWithIdentifier("row"), nullptr);
  ASSERT_TRUE(table->scrollToRowAtIndexPath({0, 0}, kit::TableViewScrollPosition::Top, false));
  table->layoutIfNeeded();
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), first);
  EXPECT_EQ(screen->nameField->text(), "李四");

  auto picture = window->renderImage();
  ASSERT_NE(picture, nullptr);
  // The save button's green is in the second section.
  kit::Rect save = screen->saveButton->convertRectToView(screen->saveButton->bounds(), nullptr);
  // The rectangle is in points and the picture is read at twice those numbers: a button at (20,
  // 300) is sampled at pixel (60, 610).
  kit::Color green = picture->pixelAt(2 * (save.x() + 10), 2 * (save.y() + 5));
  // The tolerance of 0.02 is about 5 steps of 255, so green values from 209 to 219 pass.
  EXPECT_NEAR(green.green(), 214 / 255.0, 0.02);
  // The picture is written only when the variable is set; writePNG gives back something true on
  // failure, hence the ASSERT_FALSE.
  if (const char* out = std::getenv("KS_STATIC_TABLE_PICTURE")) {
    ASSERT_FALSE(picture->writePNG(out));
  }
}

TEST_F(StaticTableTest, TableViewControllerInCodeHasATableOfItsStyle) {
  auto plain = std::make_shared<kit::TableViewController>();
  EXPECT_EQ(plain->tableView()->style(), kit::TableViewStyle::Plain);
  EXPECT_EQ(plain->view(), plain->tableView());
  // A table made in code has the size of the screen before it is put in a window.
  EXPECT_EQ(plain->tableView()->frame(), kit::Screen::mainScreen()->bounds());
  auto grouped = std::make_shared<kit::TableViewController>(kit::TableViewStyle::Grouped);
  EXPECT_EQ(grouped->tableView()->style(), kit::TableViewStyle::Grouped);
  EXPECT_EQ(grouped->tableView()->delegate(), std::static_pointer_cast<kit::TableViewDelegate>(grouped));
  // Without static sections the table is empty until a subclass answers.
  EXPECT_EQ(grouped->tableView()->numberOfRowsInSection(0), 0);
}

}  // namespace
