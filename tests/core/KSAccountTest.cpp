/*
 * Checks the member's account against a scripted server: signing in and out, sessions, codes,
 * doctors, profile fields and password changes. A test queues a reply for a path, calls the user
 * model, lets the reply arrive and then compares the request that was sent with what changed in
 * the model, the keychain, the member table and the push client. Passwords are held in two places,
 * one for the login and one for the list of remembered accounts, and the tests look at both. The
 * second fixture covers that list alone, without a server.
 */
#include <gtest/gtest.h>

#include "core/KSDBManager.h"
#include "core/KSRememberedAccounts.h"
#include "core/KSSMSCodeModel.h"
#include "core/KSSynchronRemindModel.h"
#include "core/KSUserModel.h"
#include "core_test.h"
#include "kit/components/push_client.h"
#include "kit/devices/notifications/local_notification_scheduler.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/user_defaults.h"
#include "kit/graphics/canvas.h"
#include "kit/store/keychain.h"

namespace {

using kit::Value;
using kstest::FakeReply;

// The member data of an accepted login. The types are mixed on purpose: the height is a number
// here and is expected as text in the model, while accountId is already a text.
Value memberReply(const char* accountId = "1024", const char* accountNo = "KS0001") {
  return {{"accountId", accountId},
          {"accountNo", accountNo},
          {"username", "小明"},
          {"sex", "1"},
          {"height", 172},
          {"image", "http://img/a.png"},
          {"orgCode", "ORG"},
          {"age", 30},
          {"birthday", "1985-01-02"},
          {"familyId", 7}};
}

// The model is reached through currentUser() each time. It is shared state, and a second login in
// the same test works on what the first one left behind.
class KSAccountTest : public kstest::CoreTest {
 protected:
  std::shared_ptr<KSUserModel> user() { return KSUserModel::currentUser(); }
  std::shared_ptr<kit::Keychain> keychain() { return kit::Keychain::shared(); }
  // No value means that the keychain has no item for the name, which is not the same as an item
  // with an empty password.
  std::optional<std::string> loginPassword(const std::string& name) {
    return keychain()->password(KSUserModel::kKeychainServiceName, name);
  }
  std::vector<Value> userRows() { return KSDBManager::sharedInstance()->queryTable(KSUserModel::tableName()); }

  // Signs in against a scripted reply and answers the finish block's error.
  kit::OptError login(const std::string& name, const std::string& pwd, bool remember, FakeReply reply) {
    server->enqueue(pathOf(Api::Login), std::move(reply));
    int calls = 0;
    kit::OptError error;
    user()->loginWithUserName(name, pwd, remember, [&](const kit::OptError& e) {
      ++calls;
      error = e;
    });
    settle();
    EXPECT_EQ(calls, 1);
    return error;
  }
  kit::OptError loginOK(const std::string& name, const std::string& pwd, bool remember,
                        const char* accountId = "1024") {
    return login(name, pwd, remember, FakeReply::envelope(true, nullptr, memberReply(accountId)));
  }
};

TEST_F(KSAccountTest, ASuccessfulLoginFillsTheRecordBindsTheAliasAndRemembers) {
  ASSERT_FALSE(loginOK("13800138000", " pass word ", true));
  auto req = server->requestsTo(pathOf(Api::Login));
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].field("account"), "13800138000");
  EXPECT_EQ(req[0].field("password"), " pass word ");
  // Nobody is signed in when the login is sent, so the request must not name a member. The later
  // requests do carry the id.
  EXPECT_FALSE(req[0].has("accountId"));
  EXPECT_TRUE(KSUserModel::isCurrentUserValid());
  EXPECT_EQ(user()->accountId, Value("1024"));
  EXPECT_EQ(user()->loginName, Value("13800138000"));
  // The number 172 from the reply has become a text.
  EXPECT_EQ(user()->stature, Value("172"));
  ASSERT_EQ(kit::PushClient::shared()->requests().size(), 1u);
  // The push alias is the member's accountNo and not the accountId, and no tags are sent along
  // with it.
  EXPECT_EQ(kit::PushClient::shared()->alias(), "KS0001");
  EXPECT_FALSE(kit::PushClient::shared()->requests()[0].tags.has_value());
  // The spaces at both ends and in the middle survive, in the request as well as in the keychain;
  // a trimmed password would no longer fit the account.
  EXPECT_EQ(loginPassword("13800138000"), " pass word ");
  auto rows = userRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["loginName"], "13800138000");
}

TEST_F(KSAccountTest, RememberNoForgetsTheNameAndASecondMemberReplacesTheRow) {
  ASSERT_FALSE(loginOK("a@kestova.cn", "secret1", true, "1"));
  ASSERT_FALSE(loginOK("b@kestova.cn", "secret2", true, "2"));
  auto rows = userRows();
  // The table holds the last remembered member alone: the second login replaces the first one's
  // row, while keychain items are kept per name.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["loginName"], "b@kestova.cn");
  EXPECT_EQ(loginPassword("a@kestova.cn"), "secret1");  // the first member's item stays

  // The same member signs in again without being remembered, which has to remove what the previous
  // login stored: the password and the row.
  ASSERT_FALSE(loginOK("b@kestova.cn", "secret2", false, "2"));
  EXPECT_EQ(loginPassword("b@kestova.cn"), std::nullopt);
  EXPECT_TRUE(userRows().empty());
}

TEST_F(KSAccountTest, AFailedLoginChangesNothing) {
  ASSERT_FALSE(loginOK("13800138000", "right1", true));
  // Sent with remember off, the setting that removes the stored password and row when a login
  // succeeds. That both are still there afterwards shows that a refusal stops before this step.
  auto error = login("13800138000", "wrong", false, FakeReply::envelope(false, "2005"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, "kKSErrorCodeBusinessErrorDomain");
  // The refusal carries just the code 2005; this text is what the client makes of it.
  EXPECT_EQ(error->localizedDescription, "用户名或密码错误");
  EXPECT_EQ(user()->accountId, Value("1024"));
  EXPECT_EQ(loginPassword("13800138000"), "right1");
  EXPECT_EQ(userRows().size(), 1u);

  // A dropped connection gives no business answer, so its error must come from another domain.
  // Callers can then tell a wrong password from a failed request.
  auto transport = login("x", "y", true, FakeReply::dropped());
  ASSERT_TRUE(transport);
  EXPECT_NE(transport->domain, "kKSErrorCodeBusinessErrorDomain");
}

// A reply asked for before a sign-in answers for the member who was signed
// in then, whoever that was; the sign-in itself makes it stale.
TEST_F(KSAccountTest, EverySignInAndLogoutStartsANewSession) {
  // A session is a token taken at one moment. It can be asked later whether the same sign-in still
  // holds, and that is how late replies are recognised.
  auto beforeAnyone = KSUserModel::currentSession();
  ASSERT_TRUE(login("13800138000", "wrong", false, FakeReply::envelope(false, "2005")));
  EXPECT_TRUE(beforeAnyone.isCurrent()) << "a failed sign-in changes no session";
  ASSERT_FALSE(loginOK("a@kestova.cn", "secret1", false, "1"));
  EXPECT_FALSE(beforeAnyone.isCurrent());

  auto first = KSUserModel::currentSession();
  // Signing in over another member ends that member's session, even though no logout was called.
  ASSERT_FALSE(loginOK("b@kestova.cn", "secret2", false, "2"));
  EXPECT_FALSE(first.isCurrent()) << "the next member signs in without a logout between";

  auto second = KSUserModel::currentSession();
  user()->logout();
  EXPECT_FALSE(second.isCurrent());
}

// The personal doctor asked for by one member and answered after the next
// one signed in is not taken for the new member's.
TEST_F(KSAccountTest, ADoctorReplyHeldPastASignInIsDropped) {
  ASSERT_FALSE(loginOK("a@kestova.cn", "secret1", false, "1"));
  // The reply is held under the name "doctor" until it is released, which allows the next sign-in
  // to finish before it.
  server->enqueue(pathOf(Api::PersonalDoctor),
                  FakeReply::envelope(true, nullptr, {{"id", 5}, {"telephone", "010"}}).heldAs("doctor"));
  int calls = 0;
  kit::OptError error;
  user()->fetchPersonalDoctorWithFinishedBlock([&](const kit::OptError& e) {
    ++calls;
    error = e;
  });
  // Two requests: the login and the doctor. The doctor's has to have reached the server before the
  // next member signs in, otherwise it would belong to the new session.
  ASSERT_TRUE(server->waitForRequests(2));
  // The next member signs in while that reply is held (settle would wait for it).
  server->enqueue(pathOf(Api::Login), FakeReply::envelope(true, nullptr, memberReply("2")));
  bool signedIn = false;
  user()->loginWithUserName("b@kestova.cn", "secret2", false, [&](const kit::OptError& e) { signedIn = !e; });
  ASSERT_TRUE(waitFor([&] { return signedIn; }));
  server->release("doctor");
  // The block still runs for a dropped reply, once and with the stale error, so a screen waiting
  // for it is not left hanging. What must not happen is that the first member's doctor is stored
  // for the second.
  ASSERT_TRUE(waitFor([&] { return calls > 0; }));
  settle();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(kit::isStaleReply(error));
  EXPECT_FALSE(user()->personalDoctor);
  EXPECT_EQ(user()->accountId, Value("2"));
}

TEST_F(KSAccountTest, LogoutClearsTheMemberAndTellsTheOthers) {
  ASSERT_FALSE(loginOK("13800138000", "right1", true));
  // From here to the reminder, each piece of state that logout has to clear or to leave alone is
  // filled in. Otherwise the checks afterwards would hold for a member who never had any.
  auto applying = std::make_shared<KSMedicalDoctorModel>();
  user()->applyingPersonalDoctor = applying;
  user()->personalDoctor = std::make_shared<KSMedicalDoctorModel>();
  user()->didFetchedUseSpecialNewsfeeds = true;
  KSSynchronRemindModel::sharedInstance()->setAllNetReminds(
      KSSynchronRemindModel::RemindList{std::make_shared<KSSynchronRemindModel>()});
  kit::LocalNotification reminder;
  // An hour ahead, so the notification is still waiting when logout has to cancel it.
  reminder.fireDate = kit::Date::now().addingTimeInterval(3600);
  reminder.identifierKey = "57";
  ASSERT_TRUE(kit::LocalNotificationScheduler::shared()->scheduleLocalNotification(reminder));
  std::vector<kit::Notification> posted;
  auto center = kit::NotificationCenter::defaultCenter();
  // An empty name observes every notification, so an unexpected third one would be counted too.
  // The block writes to a local vector and therefore has to be removed before the test ends;
  // `this` is the key for that.
  center->addObserver(this, "", nullptr, [&](const kit::Notification& n) { posted.push_back(n); });

  user()->logout();
  center->removeObserver(this);

  EXPECT_FALSE(KSUserModel::isCurrentUserValid());
  EXPECT_FALSE(user()->accountId);
  EXPECT_FALSE(user()->accountCode);
  EXPECT_FALSE(user()->personalDoctor);
  EXPECT_FALSE(user()->didFetchedUseSpecialNewsfeeds);
  // Logout leaves two things in the model: the doctor being applied for, still the same object,
  // and the login name.
  EXPECT_EQ(user()->applyingPersonalDoctor, applying);
  EXPECT_EQ(user()->loginName, Value("13800138000"));
  // The order is part of the check: the doctor list is told first, then the personal centre, which
  // gets the three questionnaires by key.
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].name, "kReloadDoctorListWhenUserLogoutNotification");
  EXPECT_TRUE(posted[0].userInfo.is_null());
  EXPECT_EQ(posted[1].name, "kUpdatePersonalCenterCompletionAnswerNotification");
  EXPECT_EQ(posted[1].userInfo, Value::parse(R"({"userInfo":[{"key":"personal"},{"key":"family"},{"key":"habit"}]})"));
  for (const auto& n : posted) EXPECT_FALSE(n.object) << n.name;  // posted without a sender
  // The reminder list has no value again, which means not fetched, and not an empty list.
  EXPECT_FALSE(KSSynchronRemindModel::sharedInstance()->allNetReminds().has_value());
  EXPECT_EQ(kit::LocalNotificationScheduler::shared()->scheduledCount(), 0u);
  // The remembered password, the row and the alias stay.
  EXPECT_EQ(loginPassword("13800138000"), "right1");
  EXPECT_EQ(userRows().size(), 1u);
  EXPECT_EQ(kit::PushClient::shared()->alias(), "KS0001");
}

TEST_F(KSAccountTest, CodeRequestsKeepTheLastSuccessfulIdentifier) {
  auto model = std::make_shared<KSRegistModel>();
  // Two replies for one path are used up in the order they were queued: the first code request
  // succeeds, the second is refused.
  server->enqueue(pathOf(Api::SendSmsCode), FakeReply::envelope(true, nullptr, {{"authCodeId", "C-1"}}));
  server->enqueue(pathOf(Api::SendSmsCode), FakeReply::envelope(false, "1000"));
  int calls = 0;
  kit::OptError lastError;
  Value lastReply;
  // One block serves all requests of the test, so `calls` adds up and the error and the reply are
  // those of the latest call.
  auto block = [&](const kit::OptError& e, const Value& r) {
    ++calls;
    lastError = e;
    lastReply = r;
  };
  model->getSmsCodeWithPhoneNumber("13800138000", block);
  settle();
  EXPECT_FALSE(lastError);
  EXPECT_TRUE(model->smsCodeModel()->isSucceedGetSmsCode);
  EXPECT_EQ(model->smsCodeModel()->authCodeId, Value("C-1"));
  model->getSmsCodeWithPhoneNumber("13800138000", block);
  settle();
  EXPECT_EQ(calls, 2);
  ASSERT_TRUE(lastError);
  EXPECT_TRUE(lastReply.is_null());
  // A failed request takes back the success flag but keeps the identifier. The code from the first
  // message can therefore still be used, and the registration below does send C-1.
  EXPECT_FALSE(model->smsCodeModel()->isSucceedGetSmsCode);
  EXPECT_EQ(model->smsCodeModel()->authCodeId, Value("C-1"));
  auto reqs = server->requestsTo(pathOf(Api::SendSmsCode));
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].field("phone"), "13800138000");
  EXPECT_EQ(reqs[0].field("type"), "register");

  server->enqueue(pathOf(Api::Register), FakeReply::envelope(true));
  model->goRegistAccountWithPhoneNumber("13800138000", "4321", block);
  settle();
  auto reg = server->requestsTo(pathOf(Api::Register));
  ASSERT_EQ(reg.size(), 1u);
  EXPECT_EQ(reg[0].field("phone"), "13800138000");
  // Compared as text, so the order of the two keys counts as well. The code the member typed goes
  // next to the identifier of the message it came with.
  EXPECT_EQ(reg[0].field("dataJson"), R"({"authCodeId":"C-1","authCode":"4321"})");

  auto find = std::make_shared<KSFindPwdModel>();
  server->enqueue(pathOf(Api::SendSmsCode), FakeReply::envelope(true, nullptr, {{"authCodeId", "R-9"}}));
  find->getSmsCodeWithPhoneNumber("13900139000", block);
  settle();
  // Both models send their code request to the same path; the type tells the service whether it is
  // for a registration or for a forgotten password.
  EXPECT_EQ(server->requestsTo(pathOf(Api::SendSmsCode)).back().field("type"), "reset");
  EXPECT_EQ(find->smsCodeModel()->authCodeId, Value("R-9"));
}

TEST_F(KSAccountTest, DoctorOperationsCheckTheMemberFirst) {
  kit::OptError error;
  int calls = 0;
  auto block = [&](const kit::OptError& e) {
    ++calls;
    error = e;
  };
  // Nothing settles before the count is checked: without a member the block runs inside the call
  // itself, and no request is sent for any of the three operations.
  user()->fetchPersonalDoctorWithFinishedBlock(block);
  ASSERT_EQ(calls, 1);
  EXPECT_EQ(error, kit::Error::make("kKSErrorCodeNetWorkErrorDomain", 100, "用户未登录"));
  user()->fetchApplyingDoctorWithCompletionHandler(block);
  user()->applyDoctor(std::make_shared<KSMedicalDoctorModel>(), block);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(error->localizedDescription, "用户未登录");
  EXPECT_EQ(server->requestCount(), 0u);

  ASSERT_FALSE(loginOK("13800138000", "right1", false));
  // Forgets the login request, so that the zero below speaks for the doctor call alone.
  server->clearRequests();
  // A doctor without an id is refused on the client, with the same domain and code as a missing
  // member but another text.
  user()->applyDoctor(std::make_shared<KSMedicalDoctorModel>(), block);
  EXPECT_EQ(error, kit::Error::make("kKSErrorCodeNetWorkErrorDomain", 100, "待设置的私人医生不存在"));
  EXPECT_EQ(server->requestCount(), 0u);

  server->enqueue(pathOf(Api::PersonalDoctor), FakeReply::envelope(true, nullptr, {{"id", 5}, {"telephone", "010"}}));
  user()->fetchPersonalDoctorWithFinishedBlock(block);
  settle();
  EXPECT_FALSE(error);
  ASSERT_TRUE(user()->personalDoctor);
  EXPECT_EQ(user()->personalDoctor->telephone, "010");

  // Set beforehand so that the refusal has something to clear: the answer 1000 must also remove an
  // application the client still remembers.
  user()->applyingPersonalDoctor = std::make_shared<KSMedicalDoctorModel>();
  server->enqueue(pathOf(Api::ApplyingDoctor), FakeReply::envelope(false, "1000"));
  user()->fetchApplyingDoctorWithCompletionHandler(block);
  settle();
  EXPECT_TRUE(error);
  EXPECT_FALSE(user()->applyingPersonalDoctor);

  auto doctor = std::make_shared<KSMedicalDoctorModel>();
  doctor->doctorId = "D7";
  user()->applyingPersonalDoctor = doctor;
  server->enqueue(pathOf(Api::CancelDoctorApplication), FakeReply::envelope(true));
  user()->cancelApplyDoctor(doctor, block);
  settle();
  auto cancel = server->requestsTo(pathOf(Api::CancelDoctorApplication));
  ASSERT_EQ(cancel.size(), 1u);
  // The member's id is sent under both spellings, acountId and accountId, and both are checked.
  // Dropping one of them would change the request.
  EXPECT_EQ(cancel[0].field("acountId"), "1024");
  EXPECT_EQ(cancel[0].field("accountId"), "1024");
  EXPECT_EQ(cancel[0].field("doctorId"), "D7");
  EXPECT_FALSE(user()->applyingPersonalDoctor);
}

TEST_F(KSAccountTest, MemberFieldsFeedbackAndPicture) {
  ASSERT_FALSE(loginOK("13800138000", "right1", false));
  server->clearRequests();
  int calls = 0;
  kit::OptError error;
  auto block = [&](const kit::OptError& e) {
    ++calls;
    error = e;
  };
  // One default reply serves the three different requests. Its data is a plain text, which the
  // avatar upload takes as the new picture's address.
  server->setDefaultReply(FakeReply::envelope(true, nullptr, "http://img/new.jpg"));
  // The three calls are started together and settled once. They share a block, so `calls` must
  // reach three, while `error` holds just the result of the last one to finish.
  user()->uploadUserInfoWithPostDict({{"username", " 名 "}, {"sex", "2"}}, block);
  user()->uploadFeedbackInfo("好用", block);
  auto picture = kit::Image::imageWithSize({4, 4}, true, 1, [](kit::Canvas& c) {
    c.fillRect({0, 0, 4, 4}, kit::Color::redColor());
  });
  user()->uploadUserAvatarWithImage(*picture, block);
  settle();
  EXPECT_EQ(calls, 3);
  EXPECT_FALSE(error);
  auto info = server->requestsTo(pathOf(Api::UpdateMemberInfo));
  ASSERT_EQ(info.size(), 1u);
  // The name keeps its spaces, and the fields stay in the order in which they were given.
  EXPECT_EQ(info[0].field("dataJson"), R"({"username":" 名 ","sex":"2"})");
  EXPECT_EQ(info[0].field("accountId"), "1024");
  EXPECT_EQ(server->requestsTo(pathOf(Api::Feedback))[0].field("content"), "好用");
  auto avatar = server->requestsTo(pathOf(Api::UploadAvatar));
  ASSERT_EQ(avatar.size(), 1u);
  EXPECT_EQ(avatar[0].field("imageSuffix"), "png");
  EXPECT_EQ(avatar[0].field("base64Image").substr(0, 4), "/9j/");  // JPEG data
  EXPECT_EQ(user()->avatarPath, Value("http://img/new.jpg"));

  bool fetched = false;
  user()->fetchUserInfoWithFinishedBlock([&](const kit::OptError& e) { fetched = !e; });
  // Nothing settles in between, so the block has to have run by the time the call returns.
  EXPECT_TRUE(fetched);
}

TEST_F(KSAccountTest, APasswordChangeUpdatesTheRememberedPasswords) {
  ASSERT_FALSE(loginOK("13800138000", "oldpwd1", true));
  // The login stored the password under the user model's keychain service; this adds it to the
  // remembered accounts as well. The change has to reach both, or one of them would later offer
  // the old password.
  KSRememberedAccounts::rememberUserName("13800138000", "oldpwd1");
  server->enqueue(pathOf(Api::ChangePassword), FakeReply::envelope(true));
  // Starts out as an error, so the check below passes only if the block has run and cleared it.
  kit::OptError error{kit::Error()};
  user()->changePasswordWithOldPwd("oldpwd1", "newpwd2", [&](const kit::OptError& e, const Value&) { error = e; });
  settle();
  EXPECT_FALSE(error);
  auto req = server->requestsTo(pathOf(Api::ChangePassword));
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].field("oldPwd"), "oldpwd1");
  EXPECT_EQ(req[0].field("newPwd"), "newpwd2");
  EXPECT_EQ(req[0].field("accountId"), "1024");
  EXPECT_EQ(loginPassword("13800138000"), "newpwd2");
  EXPECT_EQ(kstest::rememberedPassword("13800138000"), "newpwd2");

  server->enqueue(pathOf(Api::ChangePassword), FakeReply::envelope(false, "1000"));
  user()->changePasswordWithOldPwd("newpwd2", "third33", [&](const kit::OptError& e, const Value&) { error = e; });
  settle();
  // The first change left this empty, so an error here belongs to the refused one. The stored
  // password then has to stay at newpwd2.
  EXPECT_TRUE(error);
  EXPECT_EQ(loginPassword("13800138000"), "newpwd2");
}

class KSRememberedAccountsTest : public kstest::KitTest {
 protected:
  std::vector<std::string> names() {
    std::vector<std::string> out;
    // Without a stored list the loaded value is not an array. The loop condition covers that case
    // and the result is an empty vector.
    Value list = KSRememberedAccounts::load();
    for (size_t i = 0; list.is_array() && i < list.size(); ++i)
      out.push_back(KSRememberedAccounts::userNameAt(list, i));
    return out;
  }
  // The raw value in the preferences, read past the class, so a test can see what was written
  // there and not what load makes of it.
  Value stored() { return kit::UserDefaults::standardUserDefaults()->objectForKey(kUsersInfoArrayKey); }
};

TEST_F(KSRememberedAccountsTest, NewestFirstOnePerNameAtMostTwenty) {
  KSRememberedAccounts::rememberUserName("B", "pb");
  KSRememberedAccounts::rememberUserName("A", "pa");
  EXPECT_EQ(names(), (std::vector<std::string>{"A", "B"}));
  // A name that is already in the list moves to the front with its new password instead of being
  // added again: A, B becomes B, A.
  KSRememberedAccounts::rememberUserName("B", "pb2");
  EXPECT_EQ(names(), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(kstest::rememberedPassword("B"), "pb2");
  KSRememberedAccounts::rememberUserName("b", "lower");
  EXPECT_EQ(names().size(), 3u);  // letter case matters

  // Three names are in the list already. Twenty new ones push those three out, which leaves u19 at
  // the front and u0 at the end.
  for (int i = 0; i < 20; ++i) KSRememberedAccounts::rememberUserName("u" + std::to_string(i), "p");
  auto list = names();
  ASSERT_EQ(list.size(), 20u);
  EXPECT_EQ(list.front(), "u19");
  EXPECT_EQ(list.back(), "u0");
  EXPECT_EQ(kstest::rememberedPassword("A"), "");  // pushed out and forgotten
  // Only names are in the preferences.
  for (const auto& entry : stored()) EXPECT_EQ(entry, Value({{"UserName", entry["UserName"]}}));
}

TEST_F(KSRememberedAccountsTest, DeletingEntriesAndTheLastOneRemovesTheKey) {
  KSRememberedAccounts::rememberUserName("B", "pb");
  KSRememberedAccounts::rememberUserName("A", "pa");
  // The list is A, B at this point, the newest first, so index 1 is B. The remaining list is
  // returned, and B's password goes along with its entry.
  Value left = KSRememberedAccounts::removeAtIndex(1);
  EXPECT_EQ(names(), (std::vector<std::string>{"A"}));
  EXPECT_EQ(left.size(), 1u);
  EXPECT_EQ(kstest::rememberedPassword("B"), "");
  EXPECT_TRUE(KSRememberedAccounts::removeAtIndex(5).is_null());  // the only entry goes, whatever the row
  EXPECT_TRUE(stored().is_null());
  // The key itself must be gone, not merely hold an empty list.
  EXPECT_FALSE(kit::UserDefaults::standardUserDefaults()->dictionaryRepresentation().contains(kUsersInfoArrayKey));
  EXPECT_EQ(kstest::rememberedPassword("A"), "");
}

TEST_F(KSRememberedAccountsTest, TheOldFormMovesItsPasswordsIntoTheKeychain) {
  // Entries as an earlier form stored them, with the passwords in the preferences. They include an
  // empty password and a name that occurs twice.
  kit::UserDefaults::standardUserDefaults()->setObject(
      Value::parse(
          R"([{"UserName":"A","PassWord":"pa"},{"UserName":"B","PassWord":""},{"UserName":"A","PassWord":"older"}])"),
      kUsersInfoArrayKey);
  // Reading the names loads the list first; the checks after it look at what that load left
  // behind. Both entries for A stay, and the password of the first one, pa, wins over "older".
  EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "A"}));
  EXPECT_EQ(kstest::rememberedPassword("A"), "pa");
  EXPECT_EQ(kstest::rememberedPassword("B"), "");
  // Written back without them once the keychain has them.
  EXPECT_EQ(stored(), Value::parse(R"([{"UserName":"A"},{"UserName":"B"},{"UserName":"A"}])"));
}

TEST_F(KSRememberedAccountsTest, APasswordUpdateTouchesOnlyRememberedNames) {
  KSRememberedAccounts::rememberUserName("A", "pa");
  KSRememberedAccounts::rememberUserName("B", "pb");
  // Both names are tried with the same new password: A is in the list and takes it without moving
  // to the front, C is not and gets no entry and no password.
  KSRememberedAccounts::updatePasswordForUserName("A", "new");
  KSRememberedAccounts::updatePasswordForUserName("C", "new");
  EXPECT_EQ(names(), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(kstest::rememberedPassword("A"), "new");
  EXPECT_EQ(kstest::rememberedPassword("C"), "");
}

}  // namespace
