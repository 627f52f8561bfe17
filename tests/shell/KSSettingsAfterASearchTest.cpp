/*
 * Opens the contacts picker on the settings tab, types into its search and leaves it, once through
 * the navigation controller's goBack and once by a tap on the back button. After each way out the
 * settings screen must be on top, with no results table left in the window and its rows answering
 * taps. Both passes run in one launched application, so each ends back at the tab's root.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "centre_test.h"
#include "core/KSChangePwdViewController.h"
#include "kit/devices/contacts/address_book.h"
#include "kit/foundation/paths.h"
#include "reminders/KSPickContactPhoneTableViewController.h"
#include "shell/KSSettingTableViewController.h"

namespace {

using Picker = KSPickContactPhoneTableViewController;

// The contacts picker, reached from the settings tab, left with its search
// open: nothing of the search stays over the tab.
class KSSettingsAfterASearchTest : public kstest::CentreTest {
 protected:
  void SetUp() override {
    CentreTest::SetUp();
    signIn();
    // Set before any picker exists, and the two cards below are on disk before one is pushed, so
    // the load the test waits for has contacts to find.
    contacts = std::make_shared<kit::VCardContactsBackend>();
    kit::AddressBook::setBackend(contacts);
    std::ofstream(kit::paths::dataRoot() / "Contacts.vcf")
        << "BEGIN:VCARD\nVERSION:3.0\nFN:Zoe\nTEL:5550199\nEND:VCARD\n"
           "BEGIN:VCARD\nVERSION:3.0\nFN:张伟\nTEL:13800138000\nEND:VCARD\n";
  }

  // Views of the search still in the window.
  std::vector<kit::ViewPtr> searchViewsInWindow(Picker& picker) {
    std::vector<kit::ViewPtr> left;
    // The results table counts only while it is attached to a window, so the answer holds one view
    // or none.
    const auto& results = picker.searchResultDisplayVC()->searchResultsTableView();
    if (results->window()) left.push_back(results);
    return left;
  }

  std::shared_ptr<kit::ViewController> topOfSettings() { return settingsNavigation()->topViewController(); }

  std::shared_ptr<kit::VCardContactsBackend> contacts;
};

TEST_F(KSSettingsAfterASearchTest, LeavingThePickerWithItsSearchOpenLeavesTheTabWhole) {
  const struct {
    const char* how;
    bool escape;
  } ways[] = {{"Escape", true}, {"返回", false}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    auto picker = pushOnSettings<Picker>();
    ASSERT_TRUE(waitFor([&] { return picker->isAlreadyLoadedContactList(); }));
    settleScreen();
    auto field = std::static_pointer_cast<kit::View>(picker->contactSearchBar()->searchField());
    ASSERT_TRUE(ui->tap(field));
    ASSERT_TRUE(ui->typeText(field, "z"));
    settleScreen();
    ASSERT_TRUE(picker->searchResultDisplayVC()->isActive());
    // Without a search really on screen here, the checks after leaving would pass with nothing to
    // clear away.
    ASSERT_EQ(searchViewsInWindow(*picker).size(), 1u);

    if (way.escape) {
      // What Escape does on the front screen.
      ASSERT_TRUE(settingsNavigation()->goBack());
    } else {
      auto back = settingsNavigation()->navigationBar()->backButton();
      ASSERT_TRUE(back && settingsNavigation()->navigationBar()->isBackButtonShown());
      ASSERT_TRUE(ui->tap(back));
    }
    settleScreen();
    ASSERT_EQ(topOfSettings(), delegate->settingTableVC());
    EXPECT_FALSE(picker->searchResultDisplayVC()->isActive());
    EXPECT_TRUE(searchViewsInWindow(*picker).empty());
    EXPECT_FALSE(picker->contactSearchBar()->isEditing());
    // Gives up the test's own hold on the picker before the picture is taken, so the golden image
    // shows the tab without this reference keeping the picker alive.
    picker.reset();
    settleScreen();
    EXPECT_TRUE(kstest::matchesGolden(*ui->render(), "tests/shell/golden/settings_after_search.png"));

    // The rows under "软件设置" answer.
    tapRowTitled(std::dynamic_pointer_cast<KSSettingTableViewController>(delegate->settingTableVC())->tableView(),
                 "修改密码");
    EXPECT_TRUE(std::dynamic_pointer_cast<KSChangePwdViewController>(topOfSettings()));
    // Takes the password screen off again, so the next pass pushes its picker on the settings
    // root.
    settingsNavigation()->popToRootViewControllerAnimated(false);
    settleScreen();
  }
}

}  // namespace
