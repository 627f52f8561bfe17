/*
 * Checks the screen that shows family members as a grid and looks up where one of them last was,
 * together with the editor opened from it. A tap on a member asks the server for a position, the
 * position text is parsed and geocoded, and the address or the failure ends in an alert. The
 * editor lists the same members and fills a row's phone number from the contacts picker. Server
 * replies are queued before the step that requests them, and the geocoder's answers before the tap
 * that needs them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "location_test.h"
#include "ui/digits_field_check.h"
#include "ui/golden.h"

namespace {

namespace family = kstest::family;
using kstest::FakeReply;

// Keeps the open screen and notes whether the loading overlay was up at the two moments when a
// request is under way.
class KSSearchForFamilyLocationTest : public kstest::LocationTest {
 protected:
  void TearDown() override {
    screen.reset();
    LocationTest::TearDown();
  }
  void open(FakeReply members) {
    // Queued before the push, since showing the screen sends the request.
    server->enqueue(path(Api::FamilyMembers), std::move(members));
    screen =
        std::make_shared<KSSearchForFamilyLocationViewController>(std::make_shared<kit::CollectionViewFlowLayout>());
    nav->pushViewController(screen, false);
    // Read before finish(), which lets the reply arrive and the overlay go.
    overlayWhileLoading = overlayShown();
    finish();
  }
  FakeReply threeMembers() {
    // The second account is a number and the others are texts. The screen must take both, and asks
    // for the second one as "2002".
    return family::members(
        {family::member("2001", "林建华"), family::member(2002, "林小雨"), family::member("2003", "林妈妈")});
  }
  // Taps a member whose position is answered with `reply`.
  void tapMember(long item, FakeReply reply) {
    server->enqueue(path(Api::LastPosition), std::move(reply));
    auto cell = screen->collectionView()->cellForItemAtIndexPath({0, item});
    ASSERT_TRUE(cell);
    ASSERT_TRUE(ui->tap(cell));
    // Has to be read between the tap and finish(), while the answer is still outstanding.
    overlayWhileAsking = overlayShown();
    finish();
  }
  // Confirms the alerts from the top one down and returns each as "title|message", so an alert
  // without a title starts with the bar. Without an alert the list is empty.
  std::vector<std::string> alertsTapped() {
    std::vector<std::string> out;
    while (kstest::visibleAlert()) {
      out.push_back(kstest::alertTitle().value_or("") + "|" + kstest::alertMessage().value_or(""));
      // An alert without this button would stay up and keep the loop running for ever, so the loop
      // ends there.
      if (!kstest::tapAlertButton("确定")) break;
      finish();
    }
    return out;
  }

  std::shared_ptr<KSSearchForFamilyLocationViewController> screen;
  bool overlayWhileLoading = false, overlayWhileAsking = false;
};

TEST_F(KSSearchForFamilyLocationTest, TheFamilyShowsAsAGridWithTheEditButtonBelow) {
  open(threeMembers());
  EXPECT_TRUE(overlayWhileLoading);
  EXPECT_FALSE(overlayShown());
  EXPECT_EQ(screen->title(), "查询亲人位置");
  auto requests = requestsOf(Api::FamilyMembers);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].field("familyId"), "7");
  EXPECT_EQ(requests[0].field("accountId"), "1024");
  auto cv = screen->collectionView();
  ASSERT_EQ(cv->numberOfItemsInSection(0), 3);
  auto first = std::dynamic_pointer_cast<KSSearchForFamilyCollectionCell>(cv->cellForItemAtIndexPath({0, 0}));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->frame(), (kit::Rect{15, 17, 90, 120}));
  EXPECT_EQ(first->nameLabel()->text(), "林建华");
  // The avatar is centred in the 90 wide cell (5 + 80 + 5), and the name fills the 40 left below
  // it (80 + 40 = 120).
  EXPECT_EQ(first->avatarImageView()->frame(), (kit::Rect{5, 0, 80, 80}));
  EXPECT_EQ(first->nameLabel()->frame(), (kit::Rect{0, 80, 90, 40}));
  EXPECT_TRUE(first->avatarImageView()->image());  // the placeholder
  EXPECT_TRUE(ui->findByText("编辑亲人信息"));
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/reminders/golden/family_grid.png"));
}

TEST_F(KSSearchForFamilyLocationTest, NoFamilyAndOtherFailuresAreTold) {
  open(family::noRecord());
  EXPECT_EQ(alertsTapped(), std::vector<std::string>{"|暂无家庭组成员"});
  EXPECT_EQ(screen->collectionView()->numberOfItemsInSection(0), 0);
  EXPECT_FALSE(overlayShown());
  // The first screen is taken off before open() pushes another one, so the second failure is seen
  // on a fresh screen.
  nav->popViewControllerAnimated(false);
  open(FakeReply::envelope(false, "1000"));
  EXPECT_EQ(alertsTapped(), std::vector<std::string>{"|系统繁忙，请稍后重试"});
  EXPECT_FALSE(overlayShown());
}

TEST_F(KSSearchForFamilyLocationTest, APositionIsLongitudeThenLatitudeAndShowsAsAnAddress) {
  open(threeMembers());
  geocoder->answer({"中国广东省深圳市南山区南海大道"});
  tapMember(0, family::position("113.9,22.5").after(0.3));
  EXPECT_TRUE(overlayWhileAsking);
  auto asks = requestsOf(Api::LastPosition);
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].field("accountId"), "2001");
  ASSERT_EQ(geocoder->asked().size(), 1u);
  // The server's text is "113.9,22.5", so the second number is the latitude. Read the other way
  // round, 113.9 would be a latitude beyond 90.
  EXPECT_EQ(geocoder->asked()[0].latitude, 22.5);
  EXPECT_EQ(geocoder->asked()[0].longitude, 113.9);
  EXPECT_EQ(alertsTapped(),
            std::vector<std::string>{"成功获取到最近一次的位置|林建华：中国广东省深圳市南山区南海大道"});
  EXPECT_FALSE(overlayShown());
  // The tapped member is deselected again, ready for another tap.
  EXPECT_TRUE(screen->collectionView()->indexPathsForSelectedItems().empty());

  // Two places for one position: two alerts, the later on top.
  geocoder->answer({"甲处", "乙处"});
  tapMember(1, family::position("120.153576,30.287459"));
  EXPECT_EQ(requestsOf(Api::LastPosition)[1].field("accountId"), "2002");
  // Read in full: in single precision the place asked about would be a few
  // decimetres off.
  ASSERT_EQ(geocoder->asked().size(), 2u);
  EXPECT_EQ(geocoder->asked()[1].longitude, 120.153576);
  EXPECT_EQ(geocoder->asked()[1].latitude, 30.287459);
  // The geocoder's places raise their alerts in order, 甲处 and then 乙处. Confirming starts at the
  // top, so 乙处 is listed first.
  EXPECT_EQ(alertsTapped(), (std::vector<std::string>{"成功获取到最近一次的位置|林小雨：乙处",
                                                      "成功获取到最近一次的位置|林小雨：甲处"}));
  EXPECT_FALSE(overlayShown());
}

TEST_F(KSSearchForFamilyLocationTest, NoPositionABadOneAndAPlacelessOneEachEndInTheirAlert) {
  open(threeMembers());
  const std::string none = "|暂无该家庭组成员最近一次的位置信息";
  // A position counts only as exactly two numbers, with the longitude within 180 degrees and the
  // latitude within 90: 200 and -91 fail, and so does a third number after two good ones. "0,0" is
  // a valid position and goes on to the geocoder, which has no place for it and so gives a
  // different alert.
  struct Case {
    const char* name;
    FakeReply reply;
    std::string alert;
  } cases[] = {
      {"no record", family::noRecord(), none},
      {"server busy", FakeReply::envelope(false, "1000"), "|系统繁忙，请稍后重试"},
      {"one number", family::position("113.9"), none},
      {"three numbers", family::position("113.9,22.5,1"), none},
      {"not numbers", family::position("东经,北纬"), none},
      {"longitude out of range", family::position("200,22.5"), none},
      {"latitude out of range", family::position("113.9,-91"), none},
      {"empty", family::position(""), none},
      {"nowhere known", family::position("0,0"), "获取位置错误|未能找到该位置的地址"},
  };
  for (auto& c : cases) {
    // The same member is tapped in every round, so each failure must also leave the screen able to
    // ask again.
    tapMember(2, c.reply);
    EXPECT_EQ(alertsTapped(), std::vector<std::string>{c.alert}) << c.name;
    EXPECT_FALSE(overlayShown()) << c.name;
  }
  // Only the last was geocoded.
  ASSERT_EQ(geocoder->asked().size(), 1u);
  EXPECT_EQ(geocoder->asked()[0].latitude, 0);
}

TEST_F(KSSearchForFamilyLocationTest, AMemberWithoutAnAccountIsNotAskedAbout) {
  // The account is null here. The screen gives the same alert as for an unknown position, but
  // without sending a request.
  open(family::members({family::member(nullptr, "无账号")}));
  ASSERT_TRUE(ui->tap(screen->collectionView()->cellForItemAtIndexPath({0, 0})));
  finish();
  EXPECT_EQ(alertsTapped(), std::vector<std::string>{"|暂无该家庭组成员最近一次的位置信息"});
  EXPECT_TRUE(requestsOf(Api::LastPosition).empty());
  EXPECT_FALSE(overlayShown());
}

TEST_F(KSSearchForFamilyLocationTest, TheEditorListsTheFamilyAndAPickFillsOnlyTheTappedRow) {
  open(threeMembers());
  ASSERT_TRUE(ui->tapText("编辑亲人信息"));
  finish();
  auto editor = std::dynamic_pointer_cast<KSEditFamilyLocationViewController>(nav->topViewController());
  ASSERT_TRUE(editor);
  // The screen keeps its editor, so what was entered there can outlast a trip back to the grid.
  EXPECT_EQ(editor, screen->editVC());
  EXPECT_EQ(editor->title(), "编辑亲人信息");
  auto table = editor->tableView();
  ASSERT_EQ(table->numberOfRowsInSection(0), 3);
  // Looks the cell up afresh at each call, because a reload may put another cell in the row.
  auto row = [&](long r) {
    return std::dynamic_pointer_cast<KSEditFamilyInfoTableViewCell>(table->cellForRowAtIndexPath({0, r}));
  };
  ASSERT_TRUE(row(1));
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 1}).height(), 50);
  EXPECT_EQ(row(1)->nickNameTextField()->frame(), (kit::Rect{13, 5, 60, 40}));
  EXPECT_EQ(row(1)->mobilePhoneTextField()->frame(), (kit::Rect{85, 5, 165, 40}));
  EXPECT_EQ(row(1)->addNumberButton()->frame(), (kit::Rect{258, 5, 44, 40}));
  EXPECT_EQ(row(1)->nickNameTextField()->text(), "林小雨");
  EXPECT_EQ(row(1)->mobilePhoneTextField()->placeholder(), "手机号码");
  EXPECT_EQ(row(1)->mobilePhoneTextField()->keyboardType(), kit::KeyboardType::PhonePad);
  EXPECT_EQ(table->keyboardDismissMode(), kit::ScrollViewKeyboardDismissMode::OnDrag);
  EXPECT_TRUE(ui->findByText(KSEditFamilyLocationViewController::kNotKeptWords));
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/reminders/golden/family_editor.png"));

  ASSERT_TRUE(ui->tap(row(1)->addNumberButton()));
  finish();
  ASSERT_EQ(nav->topViewController(), editor->pickerVC());
  // The first opening of the picker has to read the book before there are rows to tap.
  ASSERT_TRUE(waitFor([&] { return editor->pickerVC()->isAlreadyLoadedContactList(); }));
  finish();
  // Section 2 is C in the test book, and its row 1 is 曾小贤's second number, 057188880000.
  ASSERT_TRUE(ui->tap(editor->pickerVC()->tableView()->cellForRowAtIndexPath({2, 1})));
  finish();
  ASSERT_EQ(nav->topViewController(), editor);
  EXPECT_EQ(row(1)->mobilePhoneTextField()->text(), "057188880000");
  // The rows above and below stay empty: the pick belongs to the row whose button was tapped, not
  // to the first or last one.
  EXPECT_EQ(row(0)->mobilePhoneTextField()->text(), "");
  EXPECT_EQ(row(2)->mobilePhoneTextField()->text(), "");

  // The same picker serves the next row; its list was read once.
  ASSERT_TRUE(ui->tap(row(2)->addNumberButton()));
  finish();
  // Section 6 is Z, at the end of the list. It is scrolled into view and laid out first, so that
  // there is a cell to tap; its first row is 张伟.
  editor->pickerVC()->tableView()->scrollToRowAtIndexPath({6, 0}, kit::TableViewScrollPosition::Top, false);
  ui->window().layoutIfNeeded();
  ASSERT_TRUE(ui->tap(editor->pickerVC()->tableView()->cellForRowAtIndexPath({6, 0})));
  finish();
  EXPECT_EQ(row(2)->mobilePhoneTextField()->text(), "13800138000");
  // The second pick must not touch the number that the first one put in another row.
  EXPECT_EQ(row(1)->mobilePhoneTextField()->text(), "057188880000");

  // Typed by hand, the number takes digits only.
  kstest::expectTakesDigitsOnly(*ui, row(0)->mobilePhoneTextField());
}

// The rows' cells are reused as the editor is left and opened again: each
// number stays with the relative it was picked for.
TEST_F(KSSearchForFamilyLocationTest, APickedNumberStaysOnItsOwnRowAfterReopening) {
  open(threeMembers());
  ASSERT_TRUE(ui->tapText("编辑亲人信息"));
  finish();
  auto editor = std::dynamic_pointer_cast<KSEditFamilyLocationViewController>(nav->topViewController());
  ASSERT_TRUE(editor);
  auto table = editor->tableView();
  auto row = [&](long r) {
    // Laid out first, so that a reload still pending has made its cells before one is asked for.
    table->layoutIfNeeded();
    return std::dynamic_pointer_cast<KSEditFamilyInfoTableViewCell>(table->cellForRowAtIndexPath({0, r}));
  };
  auto numbers = [&] {
    std::vector<std::string> out;
    for (long r = 0; r < 3; ++r) out.push_back(row(r) ? row(r)->mobilePhoneTextField()->text() : "<none>");
    return out;
  };
  ASSERT_TRUE(ui->tap(row(1)->addNumberButton()));
  finish();
  ASSERT_TRUE(waitFor([&] { return editor->pickerVC()->isAlreadyLoadedContactList(); }));
  finish();
  editor->pickerVC()->tableView()->scrollToRowAtIndexPath({4, 0}, kit::TableViewScrollPosition::Top, false);
  ui->window().layoutIfNeeded();
  ASSERT_TRUE(ui->tap(editor->pickerVC()->tableView()->cellForRowAtIndexPath({4, 0})));  // 李娜
  finish();
  // An ASSERT, because the reopenings below prove nothing unless the number is in the right row to
  // begin with.
  ASSERT_EQ(numbers(), (std::vector<std::string>{"", "13200000000", ""}));

  // Done twice, since reused cells can come back in another order and a misplaced number might
  // show only at the second reopening.
  for (int reopening = 0; reopening < 2; ++reopening) {
    SCOPED_TRACE(reopening);
    nav->popViewControllerAnimated(false);
    finish();
    ASSERT_TRUE(ui->tapText("编辑亲人信息"));
    finish();
    ASSERT_EQ(nav->topViewController(), editor);
    EXPECT_EQ(numbers(), (std::vector<std::string>{"", "13200000000", ""}));
    // The names are checked along with the numbers: a whole cell that had moved would carry both
    // to the wrong row.
    EXPECT_EQ(row(0)->nickNameTextField()->text(), "林建华");
    EXPECT_EQ(row(1)->nickNameTextField()->text(), "林小雨");
  }
}

}  // namespace
