#pragma once
// The health management against the fake server: a signed-in member and
// helpers to script the reminder list and read what was posted.
#include <memory>
#include <string>
#include <vector>

#include "core/KSSynchronRemindModel.h"
#include "core/KSUserModel.h"
#include "core/core_test.h"
#include "server/remind_replies.h"
#include "shell/KSAppDelegate.h"

namespace kstest {

class ManagementTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    auto user = KSUserModel::currentUser();
    user->accountId = kit::Value("1024");
    user->accountCode = kit::Value("KS0001");
    // The application's look (its green bars), as the member sees these screens.
    delegate = KSAppDelegate::install();
    delegate->configGlobalUIAppearance();
  }
  void TearDown() override {
    delegate.reset();
    CoreTest::TearDown();
  }

  // A reminder as the list reply gives it.
  static std::shared_ptr<KSSynchronRemindModel> reminder(const std::string& date, const std::string& time,
                                                         const std::string& title, const std::string& type = "用药") {
    auto r = std::make_shared<KSSynchronRemindModel>();
    r->setValuesForKeysWithDictionary(remind::row(1, date, time, title, title + "的内容", type));
    return r;
  }
  static void setReminders(std::vector<std::shared_ptr<KSSynchronRemindModel>> reminders) {
    KSSynchronRemindModel::sharedInstance()->setAllNetReminds(std::move(reminders));
  }

  // API 18 and 19 replies.
  static kit::Value day(const std::string& date, bool done) { return {{"date", date}, {"done", done}}; }
  static kit::Value method(kit::Value detailId, const std::string& title, const std::string& type, kit::Value content,
                           bool done = false) {
    return {{"detailId", std::move(detailId)},
            {"title", title},
            {"done", done},
            {"type", type},
            {"content", std::move(content)},
            {"image", "/img/m.png"},
            {"summary", "<p>" + title + "</p>"}};
  }
  static kit::Value group(const std::string& name, kit::Value details) {
    return {{"name", name}, {"image", "/img/g.png"}, {"details", std::move(details)}};
  }
  static FakeReply data(kit::Value dataJson) { return FakeReply::envelope(true, nullptr, std::move(dataJson)); }

  std::shared_ptr<KSAppDelegate> delegate;
};

}  // namespace kstest
