// Reminders, their categories and the family through the client's models and
// screens against the local service: the reminder list (API 40), a
// reminder's detail (41), saving (42) and deleting (43) one, the categories
// (44 delete, 45 add, 46 list), the family group (48), a member's position
// sent on entering the background (49) and a relative's last one (50).
#include <gtest/gtest.h>

#include "contract_test.h"
#include "core/KSSynchromRemindCategoryModel.h"
#include "core/KSSynchronRemindModel.h"
#include "core/KSUserModel.h"
#include "kit/app/application.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/devices/location/geocoder.h"
#include "kit/devices/location/location_manager.h"
#include "kit/views/collection_view.h"
#include "reminders/KSSearchForFamilyLocationViewController.h"
#include "shell/KSAppDelegate.h"
#include "ui/alert_driver.h"
#include "ui/scripted_geocoder.h"
#include "ui/ui_driver.h"

namespace {

class ContractRemindersTest : public kstest::ContractTest {
 protected:
  // Counts pieces and not bytes, which matters for the length limits tested below: a Chinese
  // character takes three bytes in UTF-8, so twenty of them are a name of 60 bytes.
  static std::string repeated(const char* piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
  }
};

TEST_F(ContractRemindersTest, CategoriesAddedListedAndDeleted) {
  KSSynchromRemindCategoryModel::CategoryList categories;
  // Each call replaces `categories`. A refusal carries no list, and the empty default then takes
  // its place, so no check can pass on the entries of an earlier fetch.
  auto list = [&] {
    return await([&](auto done) {
      KSSynchromRemindCategoryModel::fetchAllRemindCategoriesFromNetWithCompletionHandler(
          [&categories, done](const kit::OptError& e, const auto& found) {
            categories = found.value_or(KSSynchromRemindCategoryModel::CategoryList{});
            done(e);
          });
    });
  };
  ASSERT_FALSE(list());
  // The demo member starts with three categories; the counts of four below and of three in the
  // reminder's detail build on that.
  ASSERT_EQ(categories.size(), 3u);
  EXPECT_EQ(categories[0]->categoryName, "用药");

  auto added = std::make_shared<KSSynchromRemindCategoryModel>();
  added->categoryName = repeated("类", 20);
  ASSERT_FALSE(await([&](auto done) { added->addNewRemindCategoryToNetWithCompletionHandler(done); }));
  // The new id is filled in by the reply. The deletion at the end needs it.
  ASSERT_TRUE(added->categoryId);
  ASSERT_FALSE(list());
  ASSERT_EQ(categories.size(), 4u);
  // The new category is expected at the end of the list, and it is compared by the model's own
  // isEqual, as the fetched object is a different one.
  EXPECT_TRUE(categories.back()->isEqual(added));

  auto blank = std::make_shared<KSSynchromRemindCategoryModel>();
  // A single space, not an empty text: a name without visible characters has to be refused as
  // well.
  blank->categoryName = " ";
  EXPECT_EQ(refusal(await([&](auto done) { blank->addNewRemindCategoryToNetWithCompletionHandler(done); })), "1001");

  // Deletes the original three along with the new one. The list is not fetched again inside the
  // loop, so the vector stays as it is while it is walked.
  for (const auto& c : categories)
    ASSERT_FALSE(await([&](auto done) { c->deleteRemindCategoryFromNetWithCompletionHandler(done); }));
  // A member with no categories gets the refusal noRecord, not an empty list.
  EXPECT_EQ(refusal(list()), "noRecord");
  // The category was already deleted through its fetched copy, so `added` now carries an id that
  // is gone.
  EXPECT_EQ(refusal(await([&](auto done) { added->deleteRemindCategoryFromNetWithCompletionHandler(done); })), "1001");
}

TEST_F(ContractRemindersTest, RemindersListedDetailedSavedAndDeleted) {
  auto shared = KSSynchronRemindModel::sharedInstance();
  auto fetchAll = [&] { return await([&](auto done) { shared->fetchAllRemindsFromNetWithCompletionHandler(done); }); };
  ASSERT_FALSE(fetchAll());
  ASSERT_TRUE(shared->allNetReminds());
  ASSERT_EQ(shared->allNetReminds()->size(), 4u);
  // A shared pointer of its own, so the reminder stays usable after the later fetch fills the
  // shared list again.
  auto first = shared->allNetReminds()->front();
  EXPECT_EQ(first->remindTitle, "服用降压药");
  // The category and the list of categories to choose from are checked after this detail call, and
  // the new reminder below takes its category from that list.
  ASSERT_FALSE(await([&](auto done) { first->fetchRemindDetailFromNetWithCompletionHandler(done); }));
  ASSERT_TRUE(first->remindCategory);
  EXPECT_EQ(first->remindCategory->categoryName, "用药");
  ASSERT_TRUE(first->allNetCategories);
  EXPECT_EQ(first->allNetCategories->size(), 3u);

  // A new reminder as long as the editor takes: 50 characters of title, 200 of content.
  auto remind = std::make_shared<KSSynchronRemindModel>();
  remind->remindTitle = repeated("题", 50);
  remind->remindContent = repeated("内", 200);
  remind->remindDateText = "2015-03-09";
  remind->remindTimeText = "07:30";
  remind->remindCategory = (*first->allNetCategories)[1];
  ASSERT_FALSE(await([&](auto done) { remind->addNewRemindToNetWithCompletionHandler(done); }));
  // The id from the save ties the change below to the same reminder and later finds it in the
  // list.
  ASSERT_TRUE(remind->remindId);
  remind->remindTimeText = "08:15";
  ASSERT_FALSE(await([&](auto done) { remind->modifyRemindToNetWithCompletionHandler(done); }));
  ASSERT_FALSE(fetchAll());
  // Four from the start and one new. A change that had been stored as another reminder would make
  // six.
  ASSERT_EQ(shared->allNetReminds()->size(), 5u);
  std::shared_ptr<KSSynchronRemindModel> stored;
  // Searched by id, so the test does not depend on where the service places a new reminder in the
  // list.
  for (const auto& r : *shared->allNetReminds())
    if (r->remindId == remind->remindId) stored = r;
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->remindContent, remind->remindContent);
  EXPECT_EQ(stored->remindTitle, remind->remindTitle);
  // The text joins date and time with a space, and 08:15 instead of 07:30 shows that the change
  // was stored.
  EXPECT_EQ(stored->remindDateTimeText(), "2015-03-09 08:15");

  // Refusals: no title, an unknown reminder.
  auto untitled = std::make_shared<KSSynchronRemindModel>();
  // Date, time and category are filled in, so the refusal cannot be put down to one of them.
  untitled->remindTitle = "";
  untitled->remindDateText = "2015-03-09";
  untitled->remindTimeText = "07:30";
  untitled->remindCategory = remind->remindCategory;
  EXPECT_EQ(refusal(await([&](auto done) { untitled->addNewRemindToNetWithCompletionHandler(done); })), "1001");
  auto unknown = std::make_shared<KSSynchronRemindModel>();
  unknown->remindId = "999999";
  EXPECT_EQ(refusal(await([&](auto done) { unknown->fetchRemindDetailFromNetWithCompletionHandler(done); })), "1001");
  EXPECT_EQ(refusal(await([&](auto done) { unknown->deleteRemindFromNetWithCompletionHandler(done); })), "1001");

  // Removes the reminders of the last fetch, the new one included, so that the following fetch
  // meets an empty list and is answered with noRecord.
  for (const auto& r : *shared->allNetReminds())
    ASSERT_FALSE(await([&](auto done) { r->deleteRemindFromNetWithCompletionHandler(done); }));
  EXPECT_EQ(refusal(fetchAll()), "noRecord");
}

// Adds a window and the objects shown in it to the reminder fixture. They are members and not
// locals of the tests, so that a failed ASSERT still leaves their release to TearDown.
class ContractFamilyTest : public ContractRemindersTest {
 protected:
  void SetUp() override {
    ContractRemindersTest::SetUp();
    ui = std::make_unique<kstest::UIDriver>();
  }
  void TearDown() override {
    // Pending work runs out first, then the window gives up its root before the screen and its
    // navigation controller are released. The window belongs to ui, which therefore goes after
    // them.
    settle();
    kit::setRootViewController(ui->windowPtr(), nullptr);
    screen.reset();
    nav.reset();
    delegate.reset();
    ui.reset();
    ContractRemindersTest::TearDown();
  }
  // The alerts shown, each as "title|message", tapped away.
  std::vector<std::string> alertsTapped() {
    std::vector<std::string> out;
    while (kstest::visibleAlert()) {
      // Read before the tap, because the alert is gone afterwards. A missing title counts as
      // empty, so an alert with just a message comes out as "|message".
      out.push_back(kstest::alertTitle().value_or("") + "|" + kstest::alertMessage().value_or(""));
      // Without this way out an alert that lacks the button would keep the loop going forever.
      if (!kstest::tapAlertButton("确定")) break;
      settle();
    }
    return out;
  }
  std::unique_ptr<kstest::UIDriver> ui;
  std::shared_ptr<kit::NavigationController> nav;
  std::shared_ptr<KSSearchForFamilyLocationViewController> screen;
  std::shared_ptr<KSAppDelegate> delegate;
};

TEST_F(ContractFamilyTest, TheFamilyAndARelativesLastPosition) {
  auto geocoder = std::make_shared<kstest::ScriptedGeocoder>();
  // The scripted geocoder is in place and has its answer before the screen exists, so the lookup
  // does not reach a real service and its address is known.
  kit::Geocoder::setBackend(geocoder);
  geocoder->answer({"浙江省杭州市拱墅区"});
  screen = std::make_shared<KSSearchForFamilyLocationViewController>(std::make_shared<kit::CollectionViewFlowLayout>());
  nav = std::make_shared<kit::NavigationController>(screen);
  kit::setRootViewController(ui->windowPtr(), nav);
  // The list arrives with a reply, so each round of the wait first settles and then looks. The
  // data source has no value until then, which is different from an empty list.
  ASSERT_TRUE(waitFor([&] {
    settle();
    return screen->collectionViewDataSource().has_value();
  }));
  ASSERT_EQ(screen->collectionViewDataSource()->size(), 2u);
  EXPECT_EQ(kit::stringValue((*screen->collectionViewDataSource())[0]["name"]), "林建华");

  // Section 0, item 0: the relative whose name was just checked.
  screen->didSelectedFamilyAtIndexPath({0, 0});
  ASSERT_TRUE(waitFor([&] {
    settle();
    return kstest::visibleAlert() != nullptr;
  }));
  auto shown = alertsTapped();
  EXPECT_EQ(shown, std::vector<std::string>{"成功获取到最近一次的位置|林建华：浙江省杭州市拱墅区"});
  // One lookup for one tap. The position asked for is compared with a tolerance, as it passes
  // through text and floating point; 1e-4 degrees of latitude is about 11 metres.
  ASSERT_EQ(geocoder->asked().size(), 1u);
  EXPECT_NEAR(geocoder->asked()[0].latitude, 30.287459, 1e-4);
  EXPECT_NEAR(geocoder->asked()[0].longitude, 120.153576, 1e-4);
}

TEST_F(ContractFamilyTest, AMemberWithoutAFamilyIsToldSo) {
  // Replaces the demo member, who has a family, by a newly registered one who has none.
  registerAndSignIn("13912340088");
  screen = std::make_shared<KSSearchForFamilyLocationViewController>(std::make_shared<kit::CollectionViewFlowLayout>());
  nav = std::make_shared<kit::NavigationController>(screen);
  kit::setRootViewController(ui->windowPtr(), nav);
  ASSERT_TRUE(waitFor([&] {
    settle();
    return kstest::visibleAlert() != nullptr;
  }));
  EXPECT_EQ(alertsTapped(), std::vector<std::string>{"|暂无家庭组成员"});
  // The data source stays without a value, so the screen can tell a refused list from one that
  // arrived.
  EXPECT_FALSE(screen->collectionViewDataSource());
}

TEST_F(ContractFamilyTest, EnteringTheBackgroundSendsThePosition) {
  auto positions = std::make_shared<kit::SimulatedLocationBackend>();
  kit::LocationManager::setBackend(positions);
  // Permission and backend are set before the delegate is asked to act, so the request for a
  // position is not turned away.
  positions->setAuthorizationStatus(kit::AuthorizationStatus::AuthorizedWhenInUse);
  delegate = KSAppDelegate::install();
  delegate->applicationDidEnterBackground(*kit::Application::sharedApplication());
  kit::Location wulin;
  wulin.latitude = 30.274085;
  wulin.longitude = 120.155070;
  // The position is delivered after the background call, as a real device would do it, so it is
  // the update that must lead to the upload.
  positions->sendLocation(wulin);
  const std::string account = KSUserModel::text(KSUserModel::currentUser()->accountId);
  ASSERT_TRUE(waitFor([&] {
    settle();
    // The upload has no completion the test could wait for, so the stored row is polled. The
    // column holds the longitude first and then the latitude, each with six decimals, the reverse
    // of the order in which they are set above.
    auto rows = storedRows("SELECT position FROM members WHERE id = ?", {account});
    return !rows.empty() && rows[0]["position"] == "120.155070,30.274085";
  }));
}

}  // namespace
