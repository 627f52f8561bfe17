#include <SDL.h>
#include <gtest/gtest.h>

#include "kit/components/semi_modal.h"
#include "kit/foundation/date_formatter.h"
#include "kit/foundation/text.h"
#include "kit/views/keyboard.h"
#include "kit/views/text_field.h"
#include "kit/views/text_view.h"
#include "reminders/KSCategorySelectTableVC.h"
#include "reminders_test.h"
#include "ui/desktop_keys.h"
#include "ui/golden.h"

namespace {

using kit::Value;
using kstest::FakeReply;
namespace remind = kstest::remind;

class KSSynchronRemindDetailVCTest : public kstest::RemindersTest {
 protected:
  // The list with one reminder still to come (day after tomorrow 07:30).
  void openListWithOne() { openList(remind::list({remind::row(57, "2015-03-10", "07:30", "晨跑", "五公里", "运动")})); }
  void openNew() {
    ASSERT_TRUE(ui->tap(list->navigationItem()->rightBarButtonItem()->view()));
    finish();
    detail = editor();
    ASSERT_TRUE(detail);
  }
  void openExisting(FakeReply detailReply) {
    server->enqueue(path(Api::ReminderDetail), std::move(detailReply));
    ASSERT_TRUE(ui->tap(list->tableView()->cellForRowAtIndexPath({0, 0})));
    finish();
    detail = editor();
    ASSERT_TRUE(detail);
  }
  std::shared_ptr<kit::TextField> titleField() {
    return std::dynamic_pointer_cast<kit::TextField>(detail->titleTextField.lock()->inputEareView());
  }
  std::shared_ptr<kit::TextView> contentView() {
    return std::dynamic_pointer_cast<kit::TextView>(detail->contentTextView.lock()->inputEareView());
  }
  std::shared_ptr<KSRemindTimePickTextField> timeField() { return detail->remindTimeTextField().lock(); }
  std::shared_ptr<kit::Button> categoryButton() { return detail->categoryButton.lock(); }
  std::string categoryTitle() { return categoryButton()->titleForState(kit::ControlStateNormal).value_or(""); }
  // Presses save and answers the failure alert's message (nothing without
  // one). The check comes before any reply can arrive.
  std::optional<std::string> saveFailure() {
    detail->navigationItem()->rightBarButtonItem()->performAction();
    if (!kstest::visibleAlert()) return std::nullopt;
    EXPECT_EQ(kstest::alertTitle(), "保存失败");
    EXPECT_EQ(kstest::alertButtonTitles(), std::vector<std::string>{"确定 "});
    auto message = kstest::alertMessage();
    EXPECT_TRUE(kstest::tapAlertButton("确定 "));
    return message;
  }
  // Opens the sheet, waits for it, and answers the picker.
  std::shared_ptr<KSCategorySelectTableVC> openSheet() {
    EXPECT_TRUE(ui->tap(categoryButton()));
    finish();
    auto sheet =
        std::dynamic_pointer_cast<kit::NavigationController>(kit::SemiModal::presentedSemiViewController(detail));
    if (!sheet) return nullptr;
    return std::dynamic_pointer_cast<KSCategorySelectTableVC>(sheet->topViewController());
  }
  // A new reminder's editor with the sheet open over two fetched categories.
  std::shared_ptr<KSCategorySelectTableVC> openSheetOfNew() {
    openListWithOne();
    server->enqueue(path(Api::ReminderCategories),
                    remind::categories({remind::category(1, "运动"), remind::category(2, "用药")}));
    openNew();
    return openSheet();
  }
  void pickRow(const std::shared_ptr<KSCategorySelectTableVC>& picker, long row) {
    ASSERT_TRUE(ui->tap(picker->tableView()->cellForRowAtIndexPath({0, row})));
    ui->advance(0.2);
    finish();
  }
  // Turns the open time picker to a moment.
  void turnPickerTo(kit::Date moment) {
    auto picker = timeField()->inputPickerView();
    picker->setDate(moment);
    picker->sendActionsForControlEvents(kit::ControlEventValueChanged);
  }

  std::shared_ptr<KSSynchronRemindDetailVC> detail;
};

TEST_F(KSSynchronRemindDetailVCTest, ValidationMessagesComeInOrder) {
  openListWithOne();
  server->setReply(path(Api::ReminderCategories), remind::categories({remind::category(1, "运动")}));
  openNew();
  EXPECT_EQ(categoryTitle(), "请选择类别");
  EXPECT_EQ(saveFailure(), "标题长度不能为空且不能超过50个字！");
  ASSERT_TRUE(ui->typeText(titleField(), "喝水"));
  EXPECT_EQ(saveFailure(), "内容长度不能为空且不能超过200个字！");
  ASSERT_TRUE(ui->typeText(contentView(), "每天八杯"));
  EXPECT_EQ(saveFailure(), "请选择类别");
  auto picker = openSheet();
  ASSERT_TRUE(picker);
  pickRow(picker, 1);
  EXPECT_EQ(categoryTitle(), "运动");
  EXPECT_EQ(saveFailure(), "请选择提醒时间");
  // Opened and not turned: the moment of opening has passed by the save.
  ASSERT_TRUE(ui->tap(timeField()));
  ui->advance(60);
  EXPECT_EQ(saveFailure(), "提醒时间不能小于当前时间");
  EXPECT_FALSE(kit::Keyboard::shared()->isVisible());  // the save closed the picker
  EXPECT_TRUE(requestsOf(Api::SaveReminder).empty());
  // What the validation copied stays in the reminder.
  EXPECT_EQ(detail->remindModel->remindTitle, "喝水");
  EXPECT_EQ(detail->remindModel->remindContent, "每天八杯");
}

TEST_F(KSSynchronRemindDetailVCTest, TheTitleTakesFiftyCharactersAndCutsTheFiftyFirst) {
  openListWithOne();
  openNew();
  std::string fifty;
  for (int i = 0; i < 50; ++i) fifty += "健";
  ASSERT_TRUE(ui->typeText(titleField(), fifty));
  EXPECT_EQ(titleField()->text(), fifty);
  EXPECT_FALSE(topBarMessage(nav->view()));
  ASSERT_TRUE(ui->typeText(titleField(), "康"));
  EXPECT_EQ(titleField()->text(), fifty);
  EXPECT_EQ(topBarMessage(nav->view()), "标题长度不能超过50个字！");
  // The strip leaves the title it speaks of in sight.
  ui->advance(kit::TopBarMessage::kAnimationDuration);
  EXPECT_FALSE(kit::TopBarMessage::currentMessageInView(nav->view())
                   ->frame()
                   .intersects(titleField()->convertRectToView(titleField()->bounds(), nav->view().get())));
  ASSERT_TRUE(ui->typeText(contentView(), "慢走"));
  EXPECT_EQ(saveFailure(), "请选择类别");  // 50 passed
}

TEST_F(KSSynchronRemindDetailVCTest, AnAddSendsTheInputReloadsTheListAndGoesBack) {
  openListWithOne();
  server->setReply(path(Api::ReminderCategories),
                   remind::categories({remind::category(1, "运动"), remind::category(2, "用药")}));
  openNew();
  ASSERT_TRUE(ui->typeText(titleField(), "吃药"));
  ASSERT_TRUE(ui->typeText(contentView(), "降压药一片"));
  auto picker = openSheet();
  ASSERT_TRUE(picker);
  pickRow(picker, 2);
  ASSERT_TRUE(ui->tap(timeField()));
  turnPickerTo(kit::Date(kstest::kDefaultStart + 86400 + 1800));  // 2015-03-09 10:30
  EXPECT_EQ(timeField()->text(), "2015-03-09 10:30");

  server->enqueue(path(Api::SaveReminder), remind::recordId(60));
  server->enqueue(path(Api::Reminders),
                  remind::list({remind::row(57, "2015-03-10", "07:30", "晨跑", "五公里", "运动"),
                                remind::row(60, "2015-03-09", "10:30", "吃药", "降压药一片", "用药")}));
  EXPECT_FALSE(saveFailure());
  finish();
  auto saves = requestsOf(Api::SaveReminder);
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(Value::parse(saves[0].field("dataJson")),
            Value::parse(R"({"healthMyPlanDate":"2015-03-09","healthMyPlanTime":"10:30","healthMyPlanTitle":"吃药",
              "healthMyPlanType":"用药","healthMyPlanRemark":"降压药一片","healthMyPlanUserId":"1024",
              "healthMyPlanCategory":"2"})"));
  EXPECT_EQ(requestsOf(Api::Reminders).size(), 2u);
  EXPECT_EQ(nav->topViewController(), list);
  EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 2);
  EXPECT_EQ(scheduledKeys(), (std::vector<std::string>{"60", "57"}));
}

// Keys reach the time field on the desktop: typing, Backspace and a
// replaced selection change nothing, and the save sends the picked moment.
TEST_F(KSSynchronRemindDetailVCTest, TheTimeFieldRefusesTypingAndTheSaveSendsThePickedMoment) {
  openListWithOne();
  server->setReply(path(Api::ReminderCategories), remind::categories({remind::category(1, "运动")}));
  openNew();
  ASSERT_TRUE(ui->typeText(titleField(), "吃药"));
  ASSERT_TRUE(ui->typeText(contentView(), "降压药一片"));
  auto picker = openSheet();
  ASSERT_TRUE(picker);
  pickRow(picker, 1);
  ASSERT_TRUE(ui->tap(timeField()));
  turnPickerTo(kit::Date(kstest::kDefaultStart + 86400 + 1800));  // 2015-03-09 10:30
  ASSERT_EQ(timeField()->text(), "2015-03-09 10:30");
  auto field = timeField();
  field->insertText("5");
  field->deleteBackward();
  field->setSelectedRange({0, kit::utf16Length(field->text())});
  field->insertText("2015-03-01 08:00");
  field->setMarkedText("2015");
  field->unmarkText();
  EXPECT_EQ(field->text(), "2015-03-09 10:30");

  server->enqueue(path(Api::SaveReminder), remind::recordId(60));
  server->enqueue(path(Api::Reminders), remind::list({}));
  EXPECT_FALSE(saveFailure());
  finish();
  auto saves = requestsOf(Api::SaveReminder);
  ASSERT_EQ(saves.size(), 1u);
  const Value sent = Value::parse(saves[0].field("dataJson"));
  EXPECT_EQ(sent["healthMyPlanDate"], "2015-03-09");
  EXPECT_EQ(sent["healthMyPlanTime"], "10:30");
}

// The time picker scrolls its row above it; once it closes, by either of
// its buttons, the editor is back where it was, its title in view.
TEST_F(KSSynchronRemindDetailVCTest, TheEditorScrollsBackToItsFieldsWhenTheTimePickerCloses) {
  openListWithOne();
  server->setReply(path(Api::ReminderCategories), remind::categories({remind::category(1, "运动")}));
  openNew();
  const auto table = detail->tableView();
  const double top = table->contentOffset().y;
  for (size_t item : {size_t{2}, size_t{0}}) {  // 完成, 取消
    SCOPED_TRACE(item);
    ASSERT_TRUE(ui->tap(timeField()));
    ui->advance(1);
    ASSERT_GT(table->contentOffset().y, top) << "the picker covers nothing of the editor";
    ASSERT_TRUE(ui->tap(timeField()->accessoryToolbarView()->items()[item]->view()));
    ui->advance(1);
    EXPECT_FALSE(timeField()->isFirstResponder());
    EXPECT_EQ(table->contentOffset().y, top);
    const kit::Rect title = titleField()->convertRectToView(titleField()->bounds(), nullptr);
    EXPECT_GE(title.minY(), detail->navigationController()->navigationBar()->frame().maxY());
  }
}

TEST_F(KSSynchronRemindDetailVCTest, EditingLoadsTheDetailAndAModifyCancelsTheOldNotificationFirst) {
  openListWithOne();
  openExisting(remind::detail(1, {remind::category(1, "运动"), remind::category(2, "用药")}));
  EXPECT_EQ(detail->title(), "编辑");
  EXPECT_EQ(requestsOf(Api::ReminderDetail)[0].field("healthMyPlanId"), "57");
  EXPECT_EQ(titleField()->text(), "晨跑");
  EXPECT_DOUBLE_EQ(titleField()->font().pointSize(), 17);
  EXPECT_EQ(contentView()->text(), "五公里");
  EXPECT_DOUBLE_EQ(contentView()->font().pointSize(), 17);
  EXPECT_EQ(categoryTitle(), "运动");
  EXPECT_EQ(timeField()->text(), "2015-03-10 07:30");
  EXPECT_EQ(timeField()->pickedDate(), detail->remindModel->remindDateTimeDate());
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(nav->view()).empty());

  // Saved with the time changed; the list's reply comes after the old
  // notification was already cancelled.
  ASSERT_TRUE(ui->typeText(titleField(), "和拉伸"));
  ASSERT_TRUE(ui->tap(timeField()));
  turnPickerTo(kit::Date(kstest::kDefaultStart + 3600));  // today 11:00
  server->enqueue(path(Api::SaveReminder), FakeReply::envelope(true));
  server->enqueue(path(Api::Reminders), FakeReply::dropped());
  EXPECT_FALSE(saveFailure());
  finish();
  auto saves = requestsOf(Api::SaveReminder);
  ASSERT_EQ(saves.size(), 1u);
  Value data = Value::parse(saves[0].field("dataJson"));
  EXPECT_EQ(data.size(), 8u);
  EXPECT_EQ(data["healthMyPlanId"], "57");
  EXPECT_EQ(data["healthMyPlanTitle"], "晨跑和拉伸");
  EXPECT_EQ(data["healthMyPlanDate"], "2015-03-08");
  EXPECT_EQ(data["healthMyPlanTime"], "11:00");
  EXPECT_EQ(data["healthMyPlanCategory"], "1");
  EXPECT_TRUE(scheduledKeys().empty());  // the reload failed: nothing of the old one is left
  EXPECT_EQ(nav->topViewController(), list);
  ASSERT_TRUE(kstest::tapAlertButton("确定"));  // the list tells of its failed reload
}

TEST_F(KSSynchronRemindDetailVCTest, AFailedSaveShowsItsMessageAndStays) {
  openListWithOne();
  openExisting(remind::detail(1, {remind::category(1, "运动")}));
  server->enqueue(path(Api::SaveReminder), FakeReply::envelope(false, "1001"));
  ASSERT_TRUE(ui->tap(timeField()));
  turnPickerTo(kit::Date(kstest::kDefaultStart + 3600));
  EXPECT_FALSE(saveFailure());
  finish();
  EXPECT_EQ(topBarMessage(nav->view()), "修改失败：请求参数错误");
  EXPECT_EQ(nav->topViewController(), detail);
  EXPECT_EQ(scheduledKeys(), std::vector<std::string>{"57"});
}

// What a save that failed carried is not kept anywhere: back in the list
// and in the editor opened again, the reminder is what the server holds.
TEST_F(KSSynchronRemindDetailVCTest, AFailedSaveLeftWithBackLeavesTheReminderAsTheServerHoldsIt) {
  openListWithOne();
  server->setReply(path(Api::ReminderDetail), remind::detail(1, {remind::category(1, "运动")}));
  openExisting(remind::detail(1, {remind::category(1, "运动")}));
  ASSERT_TRUE(ui->typeText(titleField(), "和拉伸"));
  ASSERT_TRUE(ui->tap(timeField()));
  turnPickerTo(kit::Date(kstest::kDefaultStart + 3600));
  server->enqueue(path(Api::SaveReminder), FakeReply::envelope(false, "1001"));
  EXPECT_FALSE(saveFailure());
  finish();
  ASSERT_EQ(topBarMessage(nav->view()), "修改失败：请求参数错误");
  ASSERT_TRUE(ui->tapText("返回"));
  finish();
  ui->advance(5);  // the failure's strip has gone
  finish();
  ASSERT_EQ(nav->topViewController(), list);
  auto kept = (*KSSynchronRemindModel::sharedInstance()->allNetReminds())[0];
  EXPECT_EQ(kept->remindTitle, "晨跑");
  EXPECT_EQ(kept->remindTimeText, "07:30");
  list->tableView()->reloadData();
  list->tableView()->layoutIfNeeded();
  EXPECT_TRUE(ui->findByText("晨跑"));
  EXPECT_FALSE(ui->findByText("晨跑和拉伸"));

  ASSERT_TRUE(ui->tap(list->tableView()->cellForRowAtIndexPath({0, 0})));
  finish();
  detail = editor();
  ASSERT_TRUE(detail);
  EXPECT_EQ(titleField()->text(), "晨跑");
  EXPECT_EQ(timeField()->text(), "2015-03-10 07:30");
}

TEST_F(KSSynchronRemindDetailVCTest, AFailedDetailLoadLeavesTheInputsEmptyAndNeedsACategoryPicked) {
  openListWithOne();
  openExisting(FakeReply::dropped());
  ASSERT_TRUE(kstest::visibleAlert());
  EXPECT_EQ(kstest::alertTitle().value_or(""), "");
  ASSERT_TRUE(kstest::tapAlertButton("确定"));
  EXPECT_EQ(titleField()->text(), "");
  EXPECT_EQ(categoryTitle(), "类别");  // as the storyboard has it
  ASSERT_TRUE(ui->typeText(titleField(), "晨跑"));
  ASSERT_TRUE(ui->typeText(contentView(), "五公里"));
  // The reminder's category has a name but no id: no request is built.
  EXPECT_EQ(saveFailure(), "请选择类别");
  EXPECT_TRUE(requestsOf(Api::SaveReminder).empty());
}

TEST_F(KSSynchronRemindDetailVCTest, TheSheetHandsBackTheChoiceAndItsListHoweverItCloses) {
  auto picker = openSheetOfNew();
  ASSERT_TRUE(picker);
  auto sheetView = picker->navigationController()->view();
  EXPECT_DOUBLE_EQ(sheetView->frame().width(), detail->view()->frame().width());
  EXPECT_DOUBLE_EQ(sheetView->frame().height(), detail->view()->frame().height() * 0.7);
  EXPECT_DOUBLE_EQ(sheetView->frame().maxY(), nav->view()->bounds().maxY());
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/reminders/golden/category_sheet.png", {16, 80}));

  // Closed by a tap above it without a pick: no category, the fetched list kept.
  ASSERT_TRUE(ui->tapAbove(sheetView));
  finish();
  EXPECT_FALSE(kit::SemiModal::presentedSemiViewController(detail));
  EXPECT_FALSE(detail->remindModel->remindCategory);
  ASSERT_TRUE(detail->remindModel->allNetCategories);
  EXPECT_EQ(detail->remindModel->allNetCategories->size(), 2u);
  EXPECT_EQ(categoryTitle(), "请选择类别");
  EXPECT_EQ(categoryButton()->titleColorForState(kit::ControlStateNormal),
            KSSynchronRemindDetailVC::placeholderColor());

  // Without a category nothing is handed over: the second opening fetches again.
  picker = openSheet();
  ASSERT_TRUE(picker);
  EXPECT_EQ(requestsOf(Api::ReminderCategories).size(), 2u);
}

TEST_F(KSSynchronRemindDetailVCTest, APickedCategoryGoesWithTheListToTheNextOpening) {
  auto picker = openSheetOfNew();
  ASSERT_TRUE(picker);
  pickRow(picker, 2);
  EXPECT_EQ(categoryTitle(), "用药");
  EXPECT_EQ(categoryButton()->titleColorForState(kit::ControlStateNormal), kit::Color::blackColor());
  auto again = openSheet();
  ASSERT_TRUE(again);
  EXPECT_NE(again, picker);
  EXPECT_EQ(requestsOf(Api::ReminderCategories).size(), 1u);
  EXPECT_TRUE(again->currentCategory()->isEqual(picker->currentCategory()));
  EXPECT_EQ(again->editAbleCategoryList().size(), 2u);
  EXPECT_EQ(again->tableView()->cellForRowAtIndexPath({0, 2})->accessoryType(),
            kit::TableViewCellAccessoryType::Checkmark);
  ASSERT_TRUE(ui->tapText("取消"));
  finish();
  EXPECT_EQ(categoryTitle(), "用药");
}

TEST_F(KSSynchronRemindDetailVCTest, PicturesOfTheEditorInBothModes) {
  openListWithOne();
  openNew();
  // The two choices below each other read alike: one column, centred, one font.
  auto time = timeField();
  EXPECT_EQ(categoryButton()->frame().x(), time->frame().x());
  EXPECT_EQ(categoryButton()->frame().width(), time->frame().width());
  EXPECT_EQ(categoryButton()->contentHorizontalAlignment(), kit::ContentHorizontalAlignment::Center);
  EXPECT_EQ(categoryButton()->titleLabel()->font(), time->font());
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/reminders/golden/editor_new.png", {16, 80}));
  nav->popViewControllerAnimated(false);
  finish();
  openExisting(remind::detail(1, {remind::category(1, "运动")}));
  ASSERT_TRUE(ui->tap(timeField()));
  ui->advance(1);
  // The edited row is scrolled up, whole, above the picker and its bar.
  kit::ViewPtr row = timeField();
  while (row && !std::dynamic_pointer_cast<kit::TableViewCell>(row)) row = row->superview();
  ASSERT_TRUE(row);
  const kit::Rect shown = row->convertRectToView(row->bounds(), nullptr);
  EXPECT_LE(shown.maxY(), kit::Keyboard::shared()->frame().y() + 0.5);
  EXPECT_GE(shown.y(), 64);
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/reminders/golden/editor_edit_time.png", {16, 120}));
  // Done with the picker: the table gives the room back.
  timeField()->finishBarButtonTouchUpInSideAction();
  ui->advance(1);
  EXPECT_EQ(detail->tableView()->contentInset().bottom, 0);
}

// At a desktop keyboard: Escape on the category sheet over a new reminder
// with typed text closes the sheet and leaves the editor and its text.
TEST_F(KSSynchronRemindDetailVCTest, EscapeOnTheCategorySheetClosesItAndKeepsTheDraft) {
  kstest::DesktopKeys keys;
  openListWithOne();
  server->enqueue(path(Api::ReminderCategories), remind::categories({remind::category(1, "运动")}));
  openNew();
  ASSERT_TRUE(ui->typeText(titleField(), "喝水"));
  ASSERT_TRUE(ui->typeText(contentView(), "每天八杯"));
  ASSERT_TRUE(openSheet());
  keys.key(SDLK_ESCAPE);
  finish();
  EXPECT_FALSE(kit::SemiModal::presentedSemiViewController(detail));
  EXPECT_EQ(editor(), detail);
  EXPECT_EQ(titleField()->text(), "喝水");
  EXPECT_EQ(contentView()->text(), "每天八杯");
  keys.key(SDLK_ESCAPE);  // now the editor's own back
  finish();
  EXPECT_EQ(nav->topViewController(), list);
}

// Return presses the save failure's only button, as Escape does.
TEST_F(KSSynchronRemindDetailVCTest, ReturnAndEscapePressTheSaveFailuresOnlyButton) {
  kstest::DesktopKeys keys;
  openListWithOne();
  openNew();
  for (int key : {SDLK_RETURN, SDLK_ESCAPE}) {
    SCOPED_TRACE(key);
    detail->navigationItem()->rightBarButtonItem()->performAction();
    ASSERT_TRUE(kstest::visibleAlert());
    ASSERT_EQ(kstest::alertTitle(), "保存失败");
    keys.key(key);
    finish();
    EXPECT_FALSE(kstest::visibleAlert());
    EXPECT_EQ(editor(), detail);
  }
}

}  // namespace
