#pragma once
// The family location screens as the member meets them: a signed-in member
// of family 7, a scripted geocoder, the address book of
// tests/reminders/data/contacts.vcf, and a navigation controller in the key
// window to push the screens on.
#include <filesystem>
#include <memory>

#include "kit/components/progress_hud.h"
#include "kit/devices/contacts/address_book.h"
#include "kit/devices/location/geocoder.h"
#include "kit/foundation/paths.h"
#include "reminders/KSEditFamilyLocationViewController.h"
#include "reminders/KSPickContactPhoneTableViewController.h"
#include "reminders/KSSearchForFamilyLocationViewController.h"
#include "reminders_test.h"
#include "server/family_replies.h"
#include "ui/scripted_geocoder.h"

namespace kstest {

class LocationTest : public RemindersTest {
 protected:
  void SetUp() override {
    RemindersTest::SetUp();
    KSUserModel::currentUser()->familyId = kit::Value(7);
    geocoder = std::make_shared<ScriptedGeocoder>();
    kit::Geocoder::setBackend(geocoder);
    contacts = std::make_shared<kit::VCardContactsBackend>();
    kit::AddressBook::setBackend(contacts);
    std::filesystem::copy_file("tests/reminders/data/contacts.vcf", kit::paths::dataRoot() / "Contacts.vcf",
                               std::filesystem::copy_options::overwrite_existing);
    root = std::make_shared<kit::ViewController>();
    root->setTitle("设置");
    nav = std::make_shared<kit::NavigationController>(root);
    kit::setRootViewController(ui->windowPtr(), nav);
    finish();
  }
  void TearDown() override {
    root.reset();
    RemindersTest::TearDown();
  }
  void push(const kit::ViewControllerPtr& screen) {
    nav->pushViewController(screen, false);
    finish();
  }
  bool overlayShown() { return !kit::ProgressHUD::allHUDsForView(nav->view()).empty(); }

  std::shared_ptr<ScriptedGeocoder> geocoder;
  std::shared_ptr<kit::VCardContactsBackend> contacts;
  kit::ViewControllerPtr root;
};

}  // namespace kstest
