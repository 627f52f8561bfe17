// Abuse of the accounts within what the client sends: guessing SMS codes,
// taking another member's sign-in identifier, guessing account ids, reading
// other members' ids off a doctor's message board.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "content/KSMessageDetailModel.h"
#include "core/KSUserModel.h"
#include "service/service_test.h"
#include "support/loopback_client.h"

namespace {

using kit::Value;

class ServiceAccountAbuseTest : public kstest::ServiceTest {
 protected:
  // Asks for a code: its id and the code the service sent.
  std::pair<std::string, std::string> sendCode(const std::string& phone, const std::string& kind) {
    Reply reply = post(Api::SendSmsCode, {{"phone", phone}, {"type", kind}});
    EXPECT_FALSE(reply.error) << reply.error->localizedDescription;
    return {kit::stringValue(reply.object["dataJson"]["authCodeId"]), harness().lastCode(phone, kind)};
  }
  static std::string other(const std::string& code) { return code == "000000" ? "111111" : "000000"; }
  static std::string inner(const std::pair<std::string, std::string>& sent, const std::string& code) {
    return kit::jsonText(Value{{"authCodeId", sent.first}, {"authCode", code}});
  }
  std::string failure(const Reply& reply) { return reply.error ? reply.error->failureReason : "none"; }
};

TEST_F(ServiceAccountAbuseTest, AFewWrongCodesVoidTheCodeAndOnlyANewOneServes) {
  const std::string phone = "13912340001";
  const auto sent = sendCode(phone, "register");
  for (int i = 0; i < harness().settings.smsCodeAttempts; ++i)
    EXPECT_EQ(failure(post(Api::Register, {{"phone", phone}, {"dataJson", inner(sent, other(sent.second))}})), "2004")
        << i;
  // The right code no longer serves.
  EXPECT_EQ(failure(post(Api::Register, {{"phone", phone}, {"dataJson", inner(sent, sent.second)}})), "2004");
  EXPECT_TRUE(storedRows("SELECT id FROM members WHERE phone = ?", {phone}).empty());

  harness().now += harness().settings.smsResendInterval;
  const auto fresh = sendCode(phone, "register");
  EXPECT_EQ(failure(post(Api::Register, {{"phone", phone}, {"dataJson", inner(fresh, fresh.second)}})), "none");
}

TEST_F(ServiceAccountAbuseTest, ANewCodeVoidsTheOlderOnes) {
  for (const char* kind : {"register", "reset"}) {
    SCOPED_TRACE(kind);
    const std::string phone = kind == std::string("register") ? "13912340002" : demoAccount();
    const auto older = sendCode(phone, kind);
    harness().now += harness().settings.smsResendInterval;
    const auto newer = sendCode(phone, kind);
    const Api api = kind == std::string("register") ? Api::Register : Api::ResetPassword;
    Value fields{{"phone", phone}, {"password", "new-pass-1"}};
    fields["dataJson"] = inner(older, older.second);
    EXPECT_EQ(failure(post(api, fields)), "2004");
    fields["dataJson"] = inner(newer, newer.second);
    EXPECT_EQ(failure(post(api, fields)), "none");
  }
}

// With hashing made very slow, a wrong code is still answered at once: the
// code is checked before the password is hashed (else these waits fail).
TEST_F(ServiceAccountAbuseTest, AWrongCodeIsRefusedBeforeAnyPasswordIsHashed) {
  harness().settings.passwordIterations = 1 << 30;
  restartService();
  const auto reg = sendCode("13912340003", "register");
  EXPECT_EQ(failure(post(Api::Register, {{"phone", "13912340003"}, {"dataJson", inner(reg, other(reg.second))}})),
            "2004");
  const auto reset = sendCode(demoAccount(), "reset");
  EXPECT_EQ(
      failure(post(Api::ResetPassword,
                   {{"phone", demoAccount()}, {"password", "x-1"}, {"dataJson", inner(reset, other(reset.second))}})),
      "2004");
}

TEST_F(ServiceAccountAbuseTest, NoMemberMayTakeAnotherMembersSignInIdentifierAsNameOrEmail) {
  const std::string demoNumber =
      kit::stringValue(storedRows("SELECT account_no FROM members WHERE phone = ?", {demoAccount()})[0]["account_no"]);
  registerAndSignIn("13912340004");
  struct Case {
    const char* field;
    std::string value;
    std::string expected;
  } cases[] = {
      {"email", demoAccount(), "1001"},                                           // the demo member's phone
      {"email", demoNumber, "1001"},                                              // the demo member's account number
      {"username", demoAccount(), "1001"},     {"email", "13912349999", "1001"},  // a number someone may register later
      {"email", "KS00009999", "1001"},   // an account number someone will be given
      {"email", "13912340004", "none"},  // one's own phone
      {"email", "member@example.com", "none"}, {"username", "会员小周", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.value);
    EXPECT_EQ(failure(post(Api::UpdateMemberInfo, {{"dataJson", kit::jsonText(Value{{c.field, c.value}})}})),
              c.expected);
  }
  KSUserModel::currentUser()->logout();
  // The demo member still signs in by number and account number, and cannot
  // take the e-mail address now in use.
  ASSERT_FALSE(signIn(demoNumber, demoPassword()));
  ASSERT_FALSE(signInAsDemo());
  EXPECT_EQ(failure(post(Api::UpdateMemberInfo, {{"dataJson", kit::jsonText(Value{{"email", "member@example.com"}})}})),
            "1001");
}

TEST_F(ServiceAccountAbuseTest, AccountIdsAreUnguessableWhileAccountNumbersStaySequential) {
  std::set<std::string> ids{demoMemberId()};
  for (const char* phone : {"13912340005", "13912340006", "13912340007"}) {
    registerAndSignIn(phone);
    ids.insert(KSUserModel::text(KSUserModel::currentUser()->accountId));
    KSUserModel::currentUser()->logout();
  }
  ASSERT_EQ(ids.size(), 4u);
  std::vector<int64_t> numbers;
  for (const auto& id : ids) {
    EXPECT_EQ(id.size(), 15u) << id;
    numbers.push_back(kit::integerOfText(id));
  }
  for (size_t i = 1; i < numbers.size(); ++i) EXPECT_GT(numbers[i] - numbers[i - 1], 1000000) << "ids close together";
  auto rows = storedRows("SELECT account_no FROM members WHERE phone LIKE '1391234000_' ORDER BY account_no");
  ASSERT_EQ(rows.size(), 3u);
  const int64_t first = kit::integerOfText(kit::stringValue(rows[0]["account_no"]).substr(2));
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(kit::integerOfText(kit::stringValue(rows[i]["account_no"]).substr(2)), first + static_cast<int64_t>(i));
}

TEST_F(ServiceAccountAbuseTest, ADoctorsBoardShowsOtherMembersUnderAnAliasTheClientNeverTakesForItsOwn) {
  const std::string doctor = kit::stringValue(storedRows("SELECT id FROM doctors ORDER BY id LIMIT 1")[0]["id"]);
  registerAndSignIn("13912340008");
  const std::string stranger = KSUserModel::text(KSUserModel::currentUser()->accountId);
  ASSERT_FALSE(post(Api::SendMessage, {{"senderId", stranger},
                                       {"senderType", "mem"},
                                       {"revicerId", doctor},
                                       {"revicerType", "doc"},
                                       {"content", "陌生人的问题"}})
                   .error);
  KSUserModel::currentUser()->logout();
  ASSERT_FALSE(signInAsDemo());
  const std::string me = demoMemberId();
  ASSERT_FALSE(post(Api::SendMessage, {{"senderId", me},
                                       {"senderType", "mem"},
                                       {"revicerId", doctor},
                                       {"revicerType", "doc"},
                                       {"content", "我的问题"}})
                   .error);

  auto board = [&] {
    Reply reply =
        post(Api::DoctorMessages, {{"accountId1", doctor},
                                   {"account1Type", "doc"},
                                   {"dataJson", kit::jsonText(Value{{"pageSize", 100}, {"currentPage", 1}})}});
    EXPECT_FALSE(reply.error);
    return reply.object["dataJson"]["content"];
  };
  const Value first = board(), second = board();
  ASSERT_EQ(first, second);  // an alias stays the same
  EXPECT_EQ(first.dump().find(stranger), std::string::npos) << "the stranger's real id is on the board";
  bool sawMine = false, sawStranger = false;
  for (const Value& message : first) {
    KSMessageDetailModel model;
    model.setValuesForKeysWithDictionary(message);
    const bool mine = message["senderType"] == "mem" && message["senderId"] == me;
    EXPECT_EQ(model.isMyselfOutgoingMessage(), mine) << message.dump();
    sawMine = sawMine || message["content"] == "我的问题";
    sawStranger = sawStranger || message["content"] == "陌生人的问题";
    if (message["senderType"] == "mem" && message["senderId"] != me) {
      EXPECT_LT(kit::integerValue(message["senderId"]), 0) << message.dump();
    }
  }
  EXPECT_TRUE(sawMine);
  EXPECT_TRUE(sawStranger);
  // Asked without an accountId, the board names no member at all.
  httplib::Client client = kstest::loopbackClient(peer().port());
  auto res = client.Post(
      peer().pathOf(Api::DoctorMessages).c_str(),
      httplib::Params{
          {"accountId1", doctor}, {"account1Type", "doc"}, {"dataJson", R"({"pageSize":100,"currentPage":1})"}});
  ASSERT_TRUE(res);
  const Value anonymous = Value::parse(res->body, nullptr, false)["dataJson"]["content"];
  ASSERT_EQ(anonymous.size(), first.size());
  for (const Value& message : anonymous) {
    const Value& member = message["senderType"] == "mem" ? message["senderId"] : message["revicerId"];
    EXPECT_LT(kit::integerValue(member), 0) << message.dump();
  }
}

TEST_F(ServiceAccountAbuseTest, NoRegistrationCodeGoesToANumberAlreadyRegistered) {
  const Reply reply = post(Api::SendSmsCode, {{"phone", demoAccount()}, {"type", "register"}});
  EXPECT_EQ(failure(reply), "2003");
  EXPECT_TRUE(harness().lastCode(demoAccount(), "register").empty());
  EXPECT_EQ(failure(post(Api::SendSmsCode, {{"phone", demoAccount()}, {"type", "reset"}})), "none");
}

// Codes are sent a few an hour to one number.
TEST_F(ServiceAccountAbuseTest, CodesAreSentAFewAnHourToANumber) {
  auto& settings = harness().settings;
  const std::string phone = "13912340011";
  for (int i = 0; i < settings.smsCodesPerNumberHourly; ++i) {
    EXPECT_EQ(failure(post(Api::SendSmsCode, {{"phone", phone}, {"type", "register"}})), "none") << i;
    harness().now += settings.smsResendInterval;
  }
  EXPECT_EQ(failure(post(Api::SendSmsCode, {{"phone", phone}, {"type", "register"}})), "2002");
  EXPECT_EQ(failure(post(Api::SendSmsCode, {{"phone", phone}, {"type", "reset"}})), "2002")
      << "the other kind counts too";
  harness().now += 3600;
  EXPECT_EQ(failure(post(Api::SendSmsCode, {{"phone", phone}, {"type", "register"}})), "none");
}

// Each client address has its own share of the minute's codes: one
// client's burst for many numbers leaves another member's code sent.
TEST_F(ServiceAccountAbuseTest, OneClientsCodeRequestsLeaveAnotherClientsCodeSent) {
  const int share = harness().settings.smsCodesPerClientMinute;
  int sent = 0;
  for (int i = 0; i < 40; ++i) {
    const std::string code = codeFrom("127.0.0.2", Api::SendSmsCode,
                                      {{"phone", "139123402" + std::to_string(10 + i)}, {"type", "register"}});
    EXPECT_TRUE(code == "0" || code == "2002") << code;
    sent += code == "0";
  }
  EXPECT_EQ(sent, share);
  EXPECT_EQ(failure(post(Api::SendSmsCode, {{"phone", "13912340300"}, {"type", "register"}})), "none");
  harness().now += 60;
  EXPECT_EQ(codeFrom("127.0.0.2", Api::SendSmsCode, {{"phone", "13912340301"}, {"type", "register"}}), "0")
      << "a new minute, a new share";
}

// No count shared by every number: clients at many addresses, each asking
// its whole share, leave a member's own code sent from an address that has
// not asked, within the same minute.
TEST_F(ServiceAccountAbuseTest, CodesAskedFromEightAddressesLeaveAMembersOwnCodeSent) {
  const int share = harness().settings.smsCodesPerClientMinute;
  for (int a = 2; a <= 9; ++a)
    for (int i = 0; i < share; ++i)
      EXPECT_EQ(codeFrom("127.0.0." + std::to_string(a), Api::SendSmsCode,
                         {{"phone", "1391235" + std::to_string(a) + "00" + std::to_string(i)}, {"type", "register"}}),
                "0")
          << a << " " << i;
  EXPECT_EQ(codeFrom("127.0.0.1", Api::SendSmsCode, {{"phone", "13912359999"}, {"type", "register"}}), "0");
  EXPECT_EQ(codeFrom("127.0.0.1", Api::SendSmsCode, {{"phone", demoAccount()}, {"type", "reset"}}), "0");
}

// Wrong passwords slow the next checks of their account from their address,
// and past the account's bound from every address, never refusing the
// owner: another address signs in at once below the bound and within the
// longest wait past it, and so does the guessing address with the right
// password.
TEST_F(ServiceAccountAbuseTest, WrongPasswordsFromOtherAddressesLeaveTheOwnerSigningIn) {
  const std::string member = "13912340031", password = member.substr(member.size() - 6);
  registerAndSignIn(member);
  const Value wrong{{"account", member}, {"password", "wrong"}}, right{{"account", member}, {"password", password}};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(codeWaiting("127.0.0.2", Api::Login, wrong).first, "2005") << i;
  EXPECT_EQ(codeFrom("127.0.0.3", Api::Login, right), "0") << "at once, the clock standing";

  // The account past its own bound: more guesses from more addresses.
  for (int i = 5; i < harness().settings.wrongPasswordsPerAccount; ++i)
    EXPECT_EQ(codeFrom("127.0.0." + std::to_string(10 + i), Api::Login, wrong), "2005") << i;
  EXPECT_EQ(codeWaiting("127.0.0.16", Api::Login, wrong).first, "2005");
  for (const char* owner : {"127.0.0.3", "127.0.0.2"}) {
    const auto [code, waited] = codeWaiting(owner, Api::Login, right);
    EXPECT_EQ(code, "0") << owner;
    EXPECT_LE(waited, harness().settings.wrongPasswordLongestWait) << owner;
  }
}

// A second check of an account from an address while one waits is refused
// with the text that says why; a password reset by SMS code lifts the
// account's wrong passwords, so the new password signs in at once from the
// address that guessed wrong.
TEST_F(ServiceAccountAbuseTest, AResetAfterWrongPasswordsLetsTheNewPasswordSignIn) {
  const int free = harness().settings.wrongPasswordsPerAccountClient;
  for (int i = 0; i <= free; ++i) {
    const auto error = signIn(demoAccount(), "wrong");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->failureReason, "2005") << i;
  }
  std::string waiting;
  std::thread held([&] {
    waiting = codeFrom("127.0.0.1", Api::Login, {{"account", demoAccount()}, {"password", "wrong"}});
  });
  ASSERT_TRUE(waitFor([&] { return peer().passwordChecksWaiting() == 1; }, 60));
  const auto error = signIn(demoAccount(), demoPassword());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->failureReason, "2010");
  EXPECT_EQ(error->localizedDescription, "密码错误次数过多，请稍后再试");

  const auto sent = sendCode(demoAccount(), "reset");
  EXPECT_EQ(
      failure(post(Api::ResetPassword,
                   {{"phone", demoAccount()}, {"password", "new-pass-2"}, {"dataJson", inner(sent, sent.second)}})),
      "none");
  held.join();
  EXPECT_EQ(waiting, "2005") << "the waiting check went on once the counts were lifted";
  EXPECT_FALSE(signIn(demoAccount(), "new-pass-2"));
}

// A burst of wrong passwords from one client neither guesses on nor holds
// a member's sign-in: past a few wrong ones its checks of the account wait
// (one at a time; the rest are told to retry), and the checks wait their
// turn across members, so another member's sign-in is answered within
// seconds.
TEST_F(ServiceAccountAbuseTest, WrongSignInsFromOneClientLeaveAMembersSignInAnsweredInTime) {
  harness().settings.passwordIterations = 400000;
  harness().settings.passwordHashers = 2;
  restartService();
  const std::string member = "13912340031";
  registerAndSignIn(member);
  constexpr int kWrong = 64;
  std::atomic<int> answered{0}, checked{0};
  std::vector<std::thread> burst;
  for (int i = 0; i < kWrong; ++i)
    burst.emplace_back([&] {
      const std::string code = codeFrom("127.0.0.2", Api::Login, {{"account", demoAccount()}, {"password", "wrong"}});
      EXPECT_TRUE(code == "2005" || code == "2010" || code == "1000") << code;
      checked += code == "2005";
      ++answered;
    });
  ASSERT_TRUE(waitFor([&] { return answered.load() > 0; }, 60)) << "the burst is under way";
  // Answered before the service's clock moves on: it waits behind none of
  // the burst's waiting checks, only its few hashed ones (counted below).
  const std::string code =
      codeFrom("127.0.0.3", Api::Login, {{"account", member}, {"password", member.substr(member.size() - 6)}});
  // The check waiting on the clock goes on as it runs, once every request
  // of the burst is answered or waits: one slowed by a busy machine comes
  // to a standing clock, as it would have at once.
  EXPECT_TRUE(waitFor([&] { return answered.load() + int(peer().passwordChecksWaiting()) == kWrong; }, 600));
  moveClockWhileChecksWait([&] { return answered.load() == kWrong; });
  for (auto& t : burst) t.join();
  EXPECT_EQ(code, "0");
  EXPECT_LE(checked.load(), harness().settings.wrongPasswordsPerAccountClient + 2);
  // The demo member's own address has guessed nothing wrong.
  EXPECT_EQ(codeFrom("127.0.0.3", Api::Login, {{"account", demoAccount()}, {"password", demoPassword()}}), "0");
}

}  // namespace
