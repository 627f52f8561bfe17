/*
 * Checks two things: the table that gives a Chinese character its Latin index letter, and the
 * contacts screen that groups phone numbers under those letters. The fixture pushes the screen on
 * the shared navigation controller, waits for the address book to load off the main queue, then
 * compares rows, search results and picked numbers. The contact book and its authorization status
 * have to be arranged before the screen opens, since the load starts with the opening. A picked
 * number comes back through the handler, after which the screen leaves the navigation stack.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "location_test.h"
#include "reminders/PinyinLetter.h"
#include "ui/golden.h"

namespace {

using kit::ContactsAuthorizationStatus;

TEST(PinyinLetterTest, TheTableAndTheRules) {
  // A character with several readings gets one fixed letter, whatever the name around it: 曾 gives
  // 'c' and 单 gives 'd'. This is why 曾小贤 is expected under C and 单田芳 under D further down.
  const std::vector<std::pair<char16_t, char>> telling = {
      {u'一', 'y'}, {u'丁', 'd'}, {u'七', 'q'}, {u'张', 'z'}, {u'王', 'w'}, {u'李', 'l'},
      {u'陈', 'c'}, {u'曾', 'c'}, {u'单', 'd'}, {u'解', 'j'}, {u'仇', 'c'}, {u'区', 'q'},
      {u'查', 'c'}, {u'重', 'z'}, {u'长', 'z'}, {u'行', 'x'}, {u'龥', 'y'}};
  for (auto [c, letter] : telling) {
    EXPECT_EQ(PinyinLetter::pinyinFirstLetterd(c, false), letter) << static_cast<int>(c);
    // The second argument asks for a capital: 'y' - 'a' + 'A' is 'Y'.
    EXPECT_EQ(PinyinLetter::pinyinFirstLetterd(c, true), letter - 'a' + 'A') << static_cast<int>(c);
  }
  // Only the 23 letters a reading starts with.
  for (char16_t c = 0x4E00; c <= 0x9FA5; ++c) {
    const char letter = PinyinLetter::pinyinFirstLetterd(c, false);
    // ASSERT ends the test at the first bad character, where EXPECT could print a failure for
    // thousands of them.
    ASSERT_TRUE(letter >= 'a' && letter <= 'z' && letter != 'i' && letter != 'u' && letter != 'v')
        << static_cast<int>(c);
  }
  EXPECT_EQ(PinyinLetter::pinyinFirstLetterd(u'a', false), 'a');
  EXPECT_EQ(PinyinLetter::pinyinFirstLetterd(u'a', true), 'A');
  // A Latin letter that is already a capital stays one even when no capital is asked for.
  EXPECT_EQ(PinyinLetter::pinyinFirstLetterd(u'Q', false), 'Q');
  // 0x4DFF and 0x9FA6 lie just outside the two ends of the table, and 0xD840 is half of a
  // surrogate pair. All of them must give '#' without the table being read out of its bounds.
  for (char16_t other : {u'3', u'#', u' ', u'・', u'〇', char16_t(0x4DFF), char16_t(0x9FA6), char16_t(0xD840)})
    EXPECT_EQ(PinyinLetter::pinyinFirstLetterd(other, true), '#') << static_cast<int>(other);
}

// Holds the open picker and what it handed back. Tests may call open() more than once; each call
// replaces the picker, while the picked numbers add up.
class KSPickContactPhoneTest : public kstest::LocationTest {
 protected:
  void TearDown() override {
    // Released here because a fixture's own members would otherwise live on until its destructor,
    // after the base class has torn down.
    picker.reset();
    LocationTest::TearDown();
  }
  // Pass false to look at the screen during its load, or when the load cannot end yet. A failed
  // ASSERT in here returns from open() alone, so the test itself goes on.
  void open(bool waitForTheLoad = true) {
    picker = std::make_shared<KSPickContactPhoneTableViewController>(kit::TableViewStyle::Plain);
    picker->setDidFinishedPickHandler([this](const std::string& number) { picked.push_back(number); });
    nav->pushViewController(picker, false);
    // The main queue has not turned yet: the load cannot have ended.
    auto huds = kit::ProgressHUD::allHUDsForView(picker->view());
    // The size is tested first, so an empty list is never indexed.
    dimmedWhileLoading = huds.size() == 1 && huds[0]->dimBackground();
    if (waitForTheLoad) {
      ASSERT_TRUE(waitFor([this] { return picker->isAlreadyLoadedContactList(); }));
      finish();
    }
  }
  // Asks the picker itself as the table's data source, so rows that are off screen are listed too.
  // Each entry is the name, a blank and the number.
  std::vector<std::string> rows(kit::TableView& table, long section) {
    std::vector<std::string> out;
    for (long r = 0; r < picker->numberOfRowsInSection(table, section); ++r) {
      auto cell = picker->cellForRowAtIndexPath(table, {section, r});
      out.push_back(cell->textLabel()->text() + " " + cell->detailTextLabel()->text());
    }
    return out;
  }
  // Reads the found contacts and not the results table. A missing name or number becomes an empty
  // text, and the blank between them stays.
  std::vector<std::string> results() {
    std::vector<std::string> out;
    for (const auto& c : picker->searchResults())
      out.push_back(c->contactName.value_or("") + " " + c->phoneNumber.value_or(""));
    return out;
  }
  void search(const std::string& text) {
    auto field = std::static_pointer_cast<kit::View>(picker->contactSearchBar()->searchField());
    ui->tap(field);
    // Emptied before typing, or a second search would be added to the text of the first.
    picker->contactSearchBar()->setText("");
    ui->typeText(field, text);
    finish();
  }

  std::shared_ptr<KSPickContactPhoneTableViewController> picker;
  std::vector<std::string> picked;
  bool dimmedWhileLoading = false;
};

TEST_F(KSPickContactPhoneTest, NumbersAreGroupedByTheNamesInitialWithAnIndex) {
  open();
  EXPECT_EQ(picker->title(), "通讯录");
  EXPECT_TRUE(dimmedWhileLoading);
  EXPECT_FALSE(overlayShown());
  EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(picker->view()).empty());
  // Only letters that have a contact get a section, so there is no B, and "#" comes before the
  // letters. The section numbers used below are positions in this list: 2 is C, 4 is L, 6 is Z.
  const std::vector<std::string> keys{"#", "A", "C", "D", "L", "W", "Z"};
  ASSERT_EQ(picker->allContactsDictAllKey(), keys);
  auto table = picker->tableView();
  EXPECT_EQ(table->tag(), KSPickContactPhoneTableViewController::kMainTableTag);
  ASSERT_TRUE(table->sectionIndexView());
  EXPECT_EQ(table->sectionIndexView()->titles(), keys);
  // The nameless card comes first under "#"; the order is the book's.
  EXPECT_EQ(rows(*table, 0), (std::vector<std::string>{"无名氏 10086", "3号床家属 13600000000"}));
  EXPECT_EQ(rows(*table, 1), std::vector<std::string>{"anna Lee 5550100"});
  // Dashes and blanks go, a plus and brackets stay; three numbers, three rows.
  EXPECT_EQ(rows(*table, 2),
            (std::vector<std::string>{"曾小贤 +8613900001111", "曾小贤 057188880000", "曾小贤 (0571)86000000"}));
  EXPECT_EQ(rows(*table, 3), std::vector<std::string>{"单田芳 13700001234"});
  EXPECT_EQ(rows(*table, 4), std::vector<std::string>{"李娜 13200000000"});
  // Chinese and Latin names share a section and keep the book's order; they are not sorted within
  // it.
  EXPECT_EQ(rows(*table, 6), (std::vector<std::string>{"张伟 13800138000", "Zoe 5550199", "赵丽 13500000000"}));
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).height(), 60);
  EXPECT_EQ(table->rectForHeaderInSection(0).height(), 30);
  EXPECT_EQ(picker->contactSearchBar()->placeholder(), "搜索");
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/reminders/golden/contacts_sections.png"));

  // A second appearance reads nothing again.
  contacts->setAuthorizationStatus(ContactsAuthorizationStatus::Denied);
  // With access now denied, another reading would raise the alert. No alert and the same keys show
  // that the loaded list was kept.
  picker->viewWillAppear(false);
  finish();
  EXPECT_FALSE(kstest::visibleAlert());
  EXPECT_EQ(picker->allContactsDictAllKey(), keys);
}

TEST_F(KSPickContactPhoneTest, ALetterListsItsSectionAndOtherTextsMatchNames) {
  open();
  // One letter or "#" lists that whole section, so "z" also finds 张伟. Longer texts, and a single
  // Chinese character, are looked for inside the names without regard to case: "LEE" finds anna
  // Lee. Full pinyin is not matched, so "zhang" finds nobody.
  struct Case {
    const char* text;
    std::vector<std::string> rows;
  } cases[] = {
      {"z", {"张伟 13800138000", "Zoe 5550199", "赵丽 13500000000"}},
      {"#", {"无名氏 10086", "3号床家属 13600000000"}},
      {"LEE", {"anna Lee 5550100"}},
      {"zo", {"Zoe 5550199"}},
      {"小", {"曾小贤 +8613900001111", "曾小贤 057188880000", "曾小贤 (0571)86000000"}},
      {"zhang", {}},
  };
  for (const auto& c : cases) {
    // The answer is true even for "zhang", which finds nothing; it does not tell whether there
    // were results.
    EXPECT_TRUE(picker->doSearchingWithSearchText(c.text));
    EXPECT_EQ(results(), c.rows) << c.text;
  }
  // A small letter is answered with its section's capital. This book has no section B, and "B"
  // gets no answer.
  EXPECT_EQ(picker->isEnglishChar("w"), "W");
  EXPECT_FALSE(picker->isEnglishChar("B"));

  search("z");
  auto resultsTable = picker->searchResultDisplayVC()->searchResultsTableView();
  EXPECT_EQ(resultsTable->tag(), KSPickContactPhoneTableViewController::kResultsTableTag);
  EXPECT_EQ(resultsTable->numberOfSections(), 1);
  EXPECT_EQ(resultsTable->numberOfRowsInSection(0), 3);
  EXPECT_FALSE(resultsTable->sectionIndexView());
  EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/reminders/golden/contacts_search.png"));

  // A result picks its number and goes back.
  ASSERT_TRUE(ui->tap(resultsTable->cellForRowAtIndexPath({0, 1})));
  finish();
  // Row 1 of the results is Zoe. In the main table the same index path is 3号床家属, so the number
  // must be taken from the list of the table that was tapped.
  EXPECT_EQ(picked, std::vector<std::string>{"5550199"});
  EXPECT_EQ(nav->topViewController(), root);
}

TEST_F(KSPickContactPhoneTest, APickCallsTheBlockAndGoesBackWithoutABlockNothing) {
  open();
  auto table = picker->tableView();
  // Section 2 is C, and its row 1 holds the second of 曾小贤's three numbers.
  ASSERT_TRUE(ui->tap(table->cellForRowAtIndexPath({2, 1})));
  finish();
  EXPECT_EQ(picked, std::vector<std::string>{"057188880000"});
  EXPECT_EQ(nav->topViewController(), root);

  // Without a handler a tap only loses its selection: the screen stays and the picked count
  // remains at the one from before.
  picker->setDidFinishedPickHandler(nullptr);
  push(picker);
  ASSERT_TRUE(ui->tap(picker->tableView()->cellForRowAtIndexPath({0, 0})));
  finish();
  EXPECT_EQ(nav->topViewController(), picker);
  EXPECT_FALSE(picker->tableView()->indexPathForSelectedRow());
  EXPECT_EQ(picked.size(), 1u);
}

TEST_F(KSPickContactPhoneTest, ARefusedFirstRequestGoesBackSilently) {
  contacts->setAuthorizationStatus(ContactsAuthorizationStatus::NotDetermined);
  contacts->setAnswerToRequest(false);
  open(false);
  EXPECT_TRUE(dimmedWhileLoading);
  // A refusal also counts as a finished load; if the flag stayed false this wait would fail.
  ASSERT_TRUE(waitFor([this] { return picker->isAlreadyLoadedContactList(); }));
  finish();
  EXPECT_EQ(contacts->requestCount(), 1);
  EXPECT_FALSE(kstest::visibleAlert());
  EXPECT_EQ(nav->topViewController(), root);
  EXPECT_TRUE(picker->allContactsDictAllKey()->empty());
}

TEST_F(KSPickContactPhoneTest, AnEmptyBookSaysSo) {
  // Has to happen before open(), which reads the book. An empty book is no error: the screen stays
  // and shows a line of text.
  std::filesystem::remove(kit::paths::dataRoot() / "Contacts.vcf");
  open();
  EXPECT_TRUE(picker->allContactsDictAllKey()->empty());
  EXPECT_EQ(nav->topViewController(), picker);
  EXPECT_TRUE(ui->findByText("暂无联系人"));
}

TEST_F(KSPickContactPhoneTest, AGrantedFirstRequestReadsTheBook) {
  contacts->setAuthorizationStatus(ContactsAuthorizationStatus::NotDetermined);
  open();
  EXPECT_EQ(contacts->requestCount(), 1);
  EXPECT_EQ(picker->allContactsDictAllKey()->size(), 7u);
  EXPECT_EQ(nav->topViewController(), picker);
}

TEST_F(KSPickContactPhoneTest, RestrictedAndDeniedTellWhyAndGoBackOnConfirm) {
  struct Case {
    ContactsAuthorizationStatus status;
    const char* message;
  } cases[] = {
      {ContactsAuthorizationStatus::Restricted,
       "可能是由于当前设备受家长控制或其他原因Kestova健康不能获取到通讯录\n若要继续，请联系设备管理员。"},
      {ContactsAuthorizationStatus::Denied,
       "您已拒绝Kestova健康使用通讯录\n若要继续，请在设置->隐私->通讯录中允许Kestova健康使用。"},
  };
  for (const auto& c : cases) {
    contacts->setAuthorizationStatus(c.status);
    // Each round starts from the root again, because confirming the alert of the round before has
    // popped its screen.
    open();
    EXPECT_EQ(picker->tableView()->numberOfSections(), 0);
    ASSERT_TRUE(kstest::visibleAlert());
    EXPECT_EQ(kstest::alertTitle(), "访问出错");
    EXPECT_EQ(kstest::alertMessage(), c.message);
    EXPECT_EQ(kstest::alertButtonTitles(), std::vector<std::string>{"确认"});
    EXPECT_EQ(nav->topViewController(), picker);
    ASSERT_TRUE(kstest::tapAlertButton("确认"));
    finish();
    EXPECT_EQ(nav->topViewController(), root);
  }
  // Both statuses are already decided, so access is not requested again.
  EXPECT_EQ(contacts->requestCount(), 0);
}

// A book that is read only once the test lets it.
class HeldBook : public kit::ContactsBackend {
 public:
  ContactsAuthorizationStatus authorizationStatus() const override { return ContactsAuthorizationStatus::Authorized; }
  void requestAccess(std::function<void(bool, const kit::OptError&)> answer) override { answer(true, std::nullopt); }
  std::vector<kit::ContactPerson> allPeople() const override {
    // Blocks the thread that reads the book until release(). A screen that read it on the main
    // queue would hang the test here.
    released_.wait();
    return {{"王五", {"13800000000"}}};
  }
  // To be called once: a second set_value() on the same promise throws.
  void release() { release_.set_value(); }

 private:
  // Must stay declared before released_, whose initializer takes the future from it.
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
};

// Left while its book is read, the screen takes the reading and then ends,
// on the main queue (a screen's end checks where it runs).
TEST_F(KSPickContactPhoneTest, AScreenLeftWhileItsBookIsReadEndsOnceTheReadingIsDone) {
  auto book = std::make_shared<HeldBook>();
  kit::AddressBook::setBackend(book);
  // Waiting for the load here would fail, as the book is only released further down.
  open(false);
  std::weak_ptr<KSPickContactPhoneTableViewController> left = picker;
  nav->popViewControllerAnimated(false);
  picker.reset();
  finish();
  // The test has given up its own reference and the navigation stack has popped the screen, so it
  // is the unfinished reading that keeps it alive.
  EXPECT_FALSE(left.expired());
  book->release();
  EXPECT_TRUE(waitFor([&] { return left.expired(); }));
  EXPECT_EQ(nav->topViewController(), root);
}

}  // namespace
