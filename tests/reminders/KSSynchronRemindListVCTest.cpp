/*
 * Drives the reminder list screen end to end against the fake server: loading, an empty account,
 * refreshing, opening the editor and deleting. Each test first calls openList, which queues the
 * first reply, puts the screen in the window and waits; later replies have to be set before the
 * action that fetches them. After an action, finish() lets transfers and animations end before
 * anything is checked. Results are read from the table, the alerts, the recorded requests and the
 * scheduled notifications, so a screen that looks right but leaves stale state still fails.
 */
#include <gtest/gtest.h>

#include "reminders/KSSynchronRemindListCell.h"
#include "reminders_test.h"
#include "ui/golden.h"

namespace {

using kstest::FakeReply;
namespace remind = kstest::remind;

class KSSynchronRemindListVCTest : public kstest::RemindersTest {
 protected:
  // The dates straddle the test clock: 58 has to be past and 57 and 59 still ahead for the
  // scheduling checks to hold. The long text of 59 makes its row taller than that of 57.
  static FakeReply threeReminders() {
    return remind::list(
        {remind::row(57, "2015-03-09", "07:30", "晨跑", "沿河慢跑五公里，结束后拉伸十分钟", "运动"),
         remind::row(58, "2015-03-08", "08:00", "早饭后吃药", "降压药一片，饭后半小时服用", "用药"),
         remind::row(59, "2015-03-10", "21:00", "记录血压",
                     "睡前静坐五分钟后测量血压两次，取平均值记录在健康档案中，如收缩压高于140请联系私人医生", "监测")});
  }
  // Null when the table gives no cell for the row or one of another class.
  std::shared_ptr<KSSynchronRemindListCell> cellAt(long row) {
    return std::dynamic_pointer_cast<KSSynchronRemindListCell>(list->tableView()->cellForRowAtIndexPath({0, row}));
  }
  // Needs openList first, since list is null until then.
  kit::ViewPtr addButton() { return list->navigationItem()->rightBarButtonItem()->view(); }
};

TEST_F(KSSynchronRemindListVCTest, TheListShowsEachReminderInRowsOfItsMeasuredHeight) {
  openList(threeReminders());
  EXPECT_EQ(list->title(), "自我计划");
  EXPECT_EQ(requestsOf(Api::Reminders).size(), 1u);
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(list->view()).empty());
  auto table = list->tableView();
  ASSERT_EQ(table->numberOfRowsInSection(0), 3);
  const auto& reminds = *KSSynchronRemindModel::sharedInstance()->allNetReminds();
  for (long r = 0; r < 3; ++r) {
    auto cell = cellAt(r);
    ASSERT_TRUE(cell) << r;
    // Compares pointers: the cell holds the shared model's own object, while the editor is later
    // expected to hold a copy.
    EXPECT_EQ(cell->remindModel(), reminds[r]);
    EXPECT_EQ(cell->titleLabel.lock()->text(), reminds[r]->remindTitle.value());
    EXPECT_EQ(cell->contentLabel.lock()->text(), reminds[r]->remindContent.value());
    EXPECT_EQ(cell->categoryLabel.lock()->text(), reminds[r]->remindCategory->categoryName.value());
    EXPECT_DOUBLE_EQ(table->rectForRowAtIndexPath({0, r}).height(), reminds[r]->cellHeightValue);
    // The content label fits the row as the height was measured.
    auto content = cell->contentLabel.lock();
    // 320 less 16 on each side gives 288, the width the text is measured with below.
    EXPECT_DOUBLE_EQ(content->frame().width(), 320 - 32);
    EXPECT_GE(content->frame().height(), content->sizeThatFits({288, 1}).height);
  }
  EXPECT_GT(reminds[2]->cellHeightValue, reminds[0]->cellHeightValue);
  // The two still to come are scheduled, the past one is not.
  EXPECT_EQ(scheduledKeys(), (std::vector<std::string>{"57", "59"}));
  EXPECT_EQ(table->separatorInset().left, 16);
  EXPECT_EQ(table->separatorInset().right, 16);
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/reminders/golden/list.png", {16, 80}));
}

TEST_F(KSSynchronRemindListVCTest, AnAccountWithoutRemindersShowsNoRowsAndTheMessage) {
  openList(remind::noRecord());
  EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 0);
  ASSERT_TRUE(kstest::visibleAlert());
  // A missing title and an empty one both pass.
  EXPECT_EQ(kstest::alertTitle().value_or(""), "");
  EXPECT_EQ(kstest::alertMessage(), "暂无自我计划");
  EXPECT_EQ(kstest::alertButtonTitles(), std::vector<std::string>{"确定"});
  ASSERT_TRUE(kstest::tapAlertButton("确定"));
  // No separators below the (missing) rows.
  EXPECT_TRUE(list->tableView()->tableFooterView());
}

TEST_F(KSSynchronRemindListVCTest, ARefreshAnsweredNoRecordTakesAwayTheRowsShownBefore) {
  openList(threeReminders());
  ASSERT_EQ(list->tableView()->numberOfRowsInSection(0), 3);
  server->enqueue(path(Api::Reminders), remind::noRecord());
  list->loadRemindListAndReloadTableView();
  finish();
  ASSERT_TRUE(kstest::tapAlertButton("确定"));
  finish();
  EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 0);
  // A row count of 0 alone would not show that the old cells have left the screen.
  EXPECT_TRUE(list->tableView()->visibleCells().empty());
  EXPECT_FALSE(ui->findByText("晨跑"));
  EXPECT_TRUE(scheduledKeys().empty());
}

TEST_F(KSSynchronRemindListVCTest, ARowOpensTheEditorWithThatReminderAndTheAddButtonWithNone) {
  openList(threeReminders());
  // Set before the tap, because opening an existing reminder requests its detail.
  server->setReply(path(Api::ReminderDetail), remind::detail(1, {remind::category(1, "运动")}));
  ASSERT_TRUE(ui->tap(cellAt(1)));
  finish();
  auto detail = editor();
  ASSERT_TRUE(detail);
  // A copy of that reminder: what the editor writes stays out of the list until a save.
  auto row = (*KSSynchronRemindModel::sharedInstance()->allNetReminds())[1];
  ASSERT_TRUE(detail->remindModel);
  EXPECT_NE(detail->remindModel, row);
  EXPECT_EQ(detail->remindModel->remindId, row->remindId);
  EXPECT_EQ(detail->remindModel->remindTitle, row->remindTitle);
  EXPECT_EQ(detail->previousVC, list);
  EXPECT_EQ(detail->title(), "编辑");
  EXPECT_FALSE(list->tableView()->indexPathForSelectedRow());
  // editor() looks at the top controller, so the first editor has to be gone before the add button
  // is tried.
  nav->popViewControllerAnimated(false);
  finish();

  ASSERT_TRUE(ui->tap(addButton()));
  finish();
  ASSERT_TRUE(editor());
  EXPECT_EQ(editor()->title(), "新建");
  // A new reminder still gets a model to write to, just one without an id.
  EXPECT_FALSE(editor()->remindModel->remindId);
  // Still the one request made for the edited row; the new reminder fetched no detail.
  EXPECT_EQ(requestsOf(Api::ReminderDetail).size(), 1u);
}

TEST_F(KSSynchronRemindListVCTest, ADeleteIsConfirmedFirstAndCancellingKeepsTheRow) {
  openList(threeReminders());
  ASSERT_TRUE(ui->swipeLeft(cellAt(0)));
  ASSERT_TRUE(ui->tapText("删除"));
  ASSERT_TRUE(kstest::visibleAlert());
  EXPECT_EQ(kstest::alertTitle(), "确认删除该计划吗？");
  EXPECT_EQ(kstest::alertMessage(), "删除后不能恢复！");
  EXPECT_EQ(kstest::alertButtonTitles(), (std::vector<std::string>{"取消", "删除"}));
  ASSERT_TRUE(kstest::tapAlertButton("取消"));
  finish();
  EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 3);
  // Cancelling also closes the swiped row, so the next attempt has to swipe again.
  EXPECT_FALSE(list->tableView()->deleteConfirmationRow());
  EXPECT_TRUE(requestsOf(Api::DeleteReminder).empty());

  // A failed delete tells why and keeps the row.
  server->enqueue(path(Api::DeleteReminder), FakeReply::envelope(false, "1000"));
  ASSERT_TRUE(ui->swipeLeft(cellAt(0)));
  ASSERT_TRUE(ui->tapText("删除"));
  ASSERT_TRUE(kstest::tapAlertButton("删除"));
  finish();
  EXPECT_EQ(kstest::alertMessage(), "系统繁忙，请稍后重试");
  ASSERT_TRUE(kstest::tapAlertButton("确定"));
  EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 3);
  // A failed delete must leave the notifications in place too, or a row would remain that no
  // longer reminds.
  EXPECT_EQ(scheduledKeys(), (std::vector<std::string>{"57", "59"}));
}

TEST_F(KSSynchronRemindListVCTest, DeletingTheLastReminderLeavesAnEmptyListWithoutAMessage) {
  openList(remind::list({remind::row(57, "2015-03-09", "07:30", "晨跑", "五公里", "运动")}));
  // Makes sure there is a notification to remove; otherwise the empty check at the end would prove
  // nothing.
  ASSERT_EQ(scheduledKeys(), std::vector<std::string>{"57"});
  server->enqueue(path(Api::DeleteReminder), FakeReply::envelope(true));
  server->enqueue(path(Api::Reminders), remind::noRecord());
  ASSERT_TRUE(ui->swipeLeft(cellAt(0)));
  ASSERT_TRUE(ui->tapText("删除"));
  ASSERT_TRUE(kstest::tapAlertButton("删除"));
  finish();
  auto deletes = requestsOf(Api::DeleteReminder);
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].field("healthMyPlanId"), "57");
  // One fetch on opening and one after the successful delete, which consumes the queued empty
  // reply.
  EXPECT_EQ(requestsOf(Api::Reminders).size(), 2u);
  EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 0);
  // The same reply raises an alert on an ordinary load, but after a delete the empty list is
  // expected and stays silent.
  EXPECT_FALSE(kstest::visibleAlert());
  EXPECT_TRUE(scheduledKeys().empty());
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(nav->view()).empty());
}

}  // namespace
