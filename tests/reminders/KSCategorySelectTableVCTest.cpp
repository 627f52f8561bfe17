/*
 * Drives the category picker in its sheet through taps, swipes and alerts, then checks the rows,
 * the tick and the requests sent. The fixture's open() builds a new picker and sheet, so rows read
 * afterwards belong to the latest one, while the count of closes keeps adding up within a test.
 * Replies are queued before the step whose request they answer. Row 0 is the entry that creates a
 * category, so the category at list index i sits at row i + 1.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include "kit/components/semi_modal.h"
#include "reminders/KSCategorySelectTableVC.h"
#include "reminders_test.h"
#include "ui/desktop_keys.h"

namespace {

using kstest::FakeReply;
namespace remind = kstest::remind;
using Categories = KSCategorySelectTableVC::CategoryList;

// A null id is allowed and stands for a category that has a name only.
std::shared_ptr<KSSynchromRemindCategoryModel> category(std::optional<std::string> id, std::string name) {
  auto c = std::make_shared<KSSynchromRemindCategoryModel>();
  c->categoryId = std::move(id);
  c->categoryName = std::move(name);
  return c;
}

// The picker in a sheet over a plain screen, as the editor shows it.
class KSCategorySelectTableVCTest : public kstest::RemindersTest {
 protected:
  // The plain screen must be the window's root before open(), because the sheet is presented over
  // it.
  void SetUp() override {
    RemindersTest::SetUp();
    presenter = std::make_shared<kit::ViewController>();
    nav = std::make_shared<kit::NavigationController>(presenter);
    kit::setRootViewController(ui->windowPtr(), nav);
    finish();
  }
  void TearDown() override {
    picker.reset();
    presenter.reset();
    RemindersTest::TearDown();
  }
  // Presents a new picker; the dismiss block counts closes.
  void open(std::optional<Categories> handed, std::shared_ptr<KSSynchromRemindCategoryModel> current = nullptr) {
    // A null list leaves setCategoryList uncalled, which is what makes the picker fetch; an empty
    // list is still handed over. The ASSERT here ends only this helper, so a test goes on after a
    // failed presentation.
    picker = std::make_shared<KSCategorySelectTableVC>();
    if (current) picker->setCurrentCategory(current);
    if (handed) picker->setCategoryList(*handed);
    sheet = std::make_shared<kit::NavigationController>(picker);
    sheet->view()->setFrame({0, 0, 320, 568 * 0.7});
    ASSERT_TRUE(kit::SemiModal::presentSemiViewController(presenter, sheet, {}, {}, [this] { ++closes; }));
    ui->runUntilIdle();
    // Sampled before finish() lets a delayed reply arrive; afterwards the overlay would already be
    // gone.
    hudShownWhileLoading = !kit::ProgressHUD::allHUDsForView(sheet->view()).empty();
    finish();
  }
  std::vector<std::string> rowTexts() {
    std::vector<std::string> out;
    auto table = picker->tableView();
    // The texts include row 0, so a picker with no categories still gives one entry.
    for (long r = 0; r < table->numberOfRowsInSection(0); ++r)
      out.push_back(picker->cellForRowAtIndexPath(*table, {0, r})->textLabel()->text());
    return out;
  }
  kit::ViewPtr row(long r) { return picker->tableView()->cellForRowAtIndexPath({0, r}); }

  std::shared_ptr<kit::ViewController> presenter;
  std::shared_ptr<kit::NavigationController> sheet;
  std::shared_ptr<KSCategorySelectTableVC> picker;
  int closes = 0;
  bool hudShownWhileLoading = false;
};

// The current category is built apart from the reply's, so its tick on row 2 has to come from the
// matching id 1 and not from the same object.
TEST_F(KSCategorySelectTableVCTest, WithoutAHandedListTheSheetFetchesOnce) {
  // The reply waits a moment so the overlay is seen while it is out.
  server->enqueue(path(Api::ReminderCategories),
                  remind::categories({remind::category(2, "运动"), remind::category(1, "用药")}).after(0.5));
  open(std::nullopt, category("1", "用药"));
  EXPECT_TRUE(hudShownWhileLoading);
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(sheet->view()).empty());
  EXPECT_EQ(requestsOf(Api::ReminderCategories).size(), 1u);
  EXPECT_EQ(picker->title(), "选择类别");
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"新建类别", "运动", "用药"}));
  auto table = picker->tableView();
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->textLabel()->textColor(), KSCategorySelectTableVC::tintColor());
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->textLabel()->textColor(), kit::Color::blackColor());
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->indentationLevel(), 2);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 2})->accessoryType(), kit::TableViewCellAccessoryType::Checkmark);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->accessoryType(), kit::TableViewCellAccessoryType::None);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->accessoryType(), kit::TableViewCellAccessoryType::None);
}

// The current category shares its name with row 2 but has no id, so the missing tick shows that
// names are not compared. The second open hands over an empty list, which counts as handed: no
// request goes out.
TEST_F(KSCategorySelectTableVCTest, AHandedListIsUsedAsItIsEvenEmpty) {
  open(Categories{category("1", "用药"), category("2", "运动")}, category(std::nullopt, "运动"));
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"新建类别", "用药", "运动"}));
  // No id on the current one: only a listed id of 0 or a word would match.
  EXPECT_EQ(picker->tableView()->cellForRowAtIndexPath({0, 2})->accessoryType(), kit::TableViewCellAccessoryType::None);
  ASSERT_TRUE(ui->tapText("取消"));
  finish();
  // The cancel button also runs the dismiss block, so a close without a pick is counted.
  EXPECT_EQ(closes, 1);

  open(Categories{});
  EXPECT_EQ(rowTexts(), std::vector<std::string>{"新建类别"});
  EXPECT_TRUE(requestsOf(Api::ReminderCategories).empty());
}

// A reply of no record leaves only a line on standard output, while a refused envelope raises an
// alert with a message and no title.
TEST_F(KSCategorySelectTableVCTest, NoRecordIsSilentAndOtherFailuresAreTold) {
  server->enqueue(path(Api::ReminderCategories), remind::noRecord());
  // Capture has to start before open(), since the fetch and its log line happen inside it.
  testing::internal::CaptureStdout();
  open(std::nullopt);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("暂无类型记录"), std::string::npos);
  EXPECT_FALSE(kstest::visibleAlert());
  EXPECT_EQ(rowTexts(), std::vector<std::string>{"新建类别"});
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(sheet->view()).empty());
  // The first sheet is closed before the second is presented from the same screen.
  ASSERT_TRUE(ui->tapText("取消"));
  finish();

  server->enqueue(path(Api::ReminderCategories), FakeReply::envelope(false, "1000"));
  open(std::nullopt);
  ASSERT_TRUE(kstest::visibleAlert());
  EXPECT_EQ(kstest::alertTitle().value_or(""), "");
  EXPECT_EQ(kstest::alertMessage(), "系统繁忙，请稍后重试");
  ASSERT_TRUE(kstest::tapAlertButton("确定"));
}

// The tick moves at once, but the sheet ignores touches for 0.2 seconds: at 0.19 nothing has
// closed, and the further 0.01 unlocks it and lets it close.
TEST_F(KSCategorySelectTableVCTest, APickLocksTheSheetForAMomentThenClosesWithTheChoice) {
  auto first = category("1", "用药");
  open(Categories{first, category("2", "运动")}, first);
  ASSERT_TRUE(ui->tap(row(2)));
  EXPECT_EQ(picker->currentCategory()->categoryName, "运动");
  ui->window().layoutIfNeeded();
  EXPECT_EQ(picker->tableView()->cellForRowAtIndexPath({0, 2})->accessoryType(),
            kit::TableViewCellAccessoryType::Checkmark);
  EXPECT_FALSE(sheet->view()->isUserInteractionEnabled());
  ui->advance(0.19);
  EXPECT_EQ(closes, 0);
  ui->advance(0.01);
  EXPECT_TRUE(sheet->view()->isUserInteractionEnabled());
  finish();
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(kit::SemiModal::presentedSemiViewController(presenter));

  // The ticked one picked again still closes with it.
  auto second = picker->currentCategory();
  // The picked category is kept in a local first because open() replaces the picker. Handing the
  // same object back as the current one lets the last check compare by identity.
  open(Categories{category("1", "用药"), second}, second);
  ASSERT_TRUE(ui->tap(row(2)));
  ui->advance(0.2);
  finish();
  // The count carries on from the first pick, so the second close makes 2.
  EXPECT_EQ(closes, 2);
  EXPECT_EQ(picker->currentCategory(), second);
}

// The local category 9 is missing from the server's reply, so its absence at the end shows that
// the fetched list replaces the handed one and is not merged with it.
TEST_F(KSCategorySelectTableVCTest, ANewCategoryIsTrimmedAddedAndTheServerListReplacesTheSheets) {
  open(Categories{category("9", "只在本地")});
  ASSERT_TRUE(ui->tap(row(0)));
  ASSERT_TRUE(kstest::visibleAlert());
  EXPECT_EQ(kstest::alertTitle(), "请输入类别");
  EXPECT_EQ(kstest::alertButtonTitles(), (std::vector<std::string>{"取消", "保存"}));
  auto field = kstest::alertTextField(0);
  ASSERT_TRUE(field);
  EXPECT_EQ(field->returnKeyType(), kit::ReturnKeyType::Done);
  EXPECT_FALSE(field->isReturnKeyEnabled());
  // Three spaces trim to nothing, so saving raises the alert about an empty category and sends no
  // request.
  ASSERT_TRUE(kstest::typeIntoAlert(0, "   "));
  ASSERT_TRUE(kstest::tapAlertButton("保存"));
  ASSERT_TRUE(kstest::visibleAlert());
  EXPECT_EQ(kstest::alertMessage(), "不能保存空类型");
  ASSERT_TRUE(kstest::tapAlertButton("确定"));
  EXPECT_TRUE(requestsOf(Api::AddReminderCategory).empty());

  // Both replies are queued before saving, because a successful add is followed by a fetch of the
  // list without another tap.
  server->enqueue(path(Api::AddReminderCategory), remind::recordId(31));
  server->enqueue(path(Api::ReminderCategories),
                  remind::categories({remind::category(31, "睡眠"), remind::category(2, "运动")}));
  ASSERT_TRUE(ui->tap(row(0)));
  ASSERT_TRUE(kstest::typeIntoAlert(0, "  睡眠 "));
  EXPECT_TRUE(kstest::alertTextField(0)->isReturnKeyEnabled());
  ASSERT_TRUE(kstest::tapAlertButton("保存"));
  finish();
  auto adds = requestsOf(Api::AddReminderCategory);
  ASSERT_EQ(adds.size(), 1u);
  // The typed text has two spaces before the word and one after; the request carries the bare
  // word.
  EXPECT_EQ(kit::Value::parse(adds[0].field("dataJson"))["name"], "睡眠");
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"新建类别", "睡眠", "运动"}));
  EXPECT_FALSE(picker->currentCategory());  // added, not picked
}

// The deleted category is also the current one, and the picker must go on holding that same object
// after its row is gone.
TEST_F(KSCategorySelectTableVCTest, DeletingIsConfirmedAndKeepsTheCurrentCategory) {
  auto current = category("1", "用药");
  open(Categories{current, category("2", "运动")}, current);
  // The first row cannot be swiped.
  ASSERT_TRUE(ui->swipeLeft(row(0)));
  // The swipe itself is delivered, but row 0 offers no delete button.
  EXPECT_FALSE(picker->tableView()->deleteConfirmationRow());

  ASSERT_TRUE(ui->swipeLeft(row(1)));
  ASSERT_TRUE(ui->tapText("删除"));
  EXPECT_EQ(kstest::alertTitle(), "确认删除该类别吗？");
  EXPECT_EQ(kstest::alertMessage(), "删除后可能影响到正在使用的计划，且删除后将不能恢复！");
  ASSERT_TRUE(kstest::tapAlertButton("取消"));
  finish();
  EXPECT_FALSE(picker->tableView()->deleteConfirmationRow());
  // Cancelling leaves the entry for a new category plus both categories, 3 rows.
  EXPECT_EQ(rowTexts().size(), 3u);

  // Queued only now, as the cancelled attempt before it should not reach the server.
  server->enqueue(path(Api::DeleteReminderCategory), FakeReply::envelope(true));
  ASSERT_TRUE(ui->swipeLeft(row(1)));
  ASSERT_TRUE(ui->tapText("删除"));
  ASSERT_TRUE(kstest::tapAlertButton("删除"));
  finish();
  EXPECT_EQ(requestsOf(Api::DeleteReminderCategory)[0].field("healthMyPlanCategoryId"), "1");
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"新建类别", "运动"}));
  EXPECT_EQ(picker->currentCategory(), current);
  // Closed with "取消": the shortened list goes back.
  ASSERT_TRUE(ui->tapText("取消"));
  finish();
  // The list leaves out the entry for a new category, so two categories less one deleted give 1
  // although the table shows 2 rows.
  EXPECT_EQ(picker->editAbleCategoryList().size(), 1u);
  EXPECT_EQ(closes, 1);
}

// At a desktop keyboard: the empty-category alert's only button answers
// Return and Escape; the sheet stays for another try.
TEST_F(KSCategorySelectTableVCTest, ReturnAndEscapePressTheEmptyCategoryAlertsButton) {
  kstest::DesktopKeys keys;
  open(Categories{category("9", "只在本地")});
  // Each key gets its own alert, opened anew from row 0, since the first press has already
  // dismissed the previous one.
  for (int key : {SDLK_RETURN, SDLK_ESCAPE}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(ui->tap(row(0)));
    ASSERT_TRUE(kstest::typeIntoAlert(0, " "));
    ASSERT_TRUE(kstest::tapAlertButton("保存"));
    ASSERT_EQ(kstest::alertMessage(), "不能保存空类型");
    keys.key(key);
    finish();
    EXPECT_FALSE(kstest::visibleAlert());
    // The key must reach the alert alone; a close here would mean it also went through to the
    // sheet.
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(kit::SemiModal::presentedSemiViewController(presenter));
  }
}

}  // namespace
