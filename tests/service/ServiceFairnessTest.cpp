// The service is fair to members, not to addresses: a flood of sign-ins
// from fresh addresses, or a loop of them from one, leaves a member's
// sign-in answered within a few tries; wrong passwords slow the next checks
// of their account, never refuse the owner past the longest wait, and leave
// members nobody guessed at alone.
// Waits on the service's clock are measured by advancing that clock.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "service/service_test.h"

namespace {

using kit::Value;

class ServiceFairnessTest : public kstest::ServiceTest {
 protected:
  static Value login(const std::string& account, const std::string& password) {
    return Value{{"account", account}, {"password", password}};
  }
  static std::string passwordOf(const std::string& phone) { return phone.substr(phone.size() - 6); }

  // Signs `member` in from `address` as a member would, trying again while
  // told the service is busy: the tries it took ("0" expected on the last).
  int triesToSignIn(const std::string& address, const std::string& member, std::string& code) {
    for (int tries = 1; tries <= 20; ++tries) {
      code = codeFrom(address, Api::Login, login(member, passwordOf(member)));
      if (code != "1000") return tries;
    }
    return 21;
  }
};

// 48 clients each sign in from a new address every time, more than the
// queue of password checks holds: a member's sign-in goes in within a
// few tries (a new address goes behind those waiting, and one refused at
// a full queue goes ahead of those that came after it).
TEST_F(ServiceFairnessTest, AFloodFromFreshAddressesLeavesAMembersSignInAnswered) {
  harness().settings.passwordIterations = 20000;
  restartService();
  const std::string member = "13912340051";
  registerAndSignIn(member);
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::vector<std::thread> flood;
  for (int t = 0; t < 48; ++t)
    flood.emplace_back([&, t] {
      for (int n = 0; !stop && n < 100000; ++n) {
        const std::string from = "127.1." + std::to_string(t + 1) + "." + std::to_string(n % 250 + 1);
        codeFrom(from, Api::Login, login(demoAccount(), demoPassword()));
        ++answered;
      }
    });
  const bool underWay = waitFor([&] { return answered.load() >= 96; }, 120);
  std::string code;
  const int tries = triesToSignIn("127.0.0.1", member, code);
  const int during = answered.load();
  stop = true;
  for (auto& t : flood) t.join();
  ASSERT_TRUE(underWay) << answered.load();
  EXPECT_EQ(code, "0");
  EXPECT_LE(tries, 3);
  EXPECT_GT(answered.load(), during) << "the flood went on meanwhile";
}

// Five wrong passwords for a member from 127.0.0.1, where the member also
// is: the member's right password from there waits at most the longest
// wait, and is not refused. Without anyone's wrong passwords it waits
// nothing.
TEST_F(ServiceFairnessTest, WrongPasswordsFromASharedAddressHoldTheOwnerBackAtMostTheLongestWait) {
  const std::string member = "13912340052";
  registerAndSignIn(member);
  EXPECT_EQ(codeFrom("127.0.0.1", Api::Login, login(member, passwordOf(member))), "0") << "at once, clock standing";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(codeWaiting("127.0.0.1", Api::Login, login(member, "wrong")).first, "2005");
  const auto [code, waited] = codeWaiting("127.0.0.1", Api::Login, login(member, passwordOf(member)));
  EXPECT_EQ(code, "0");
  EXPECT_LE(waited, harness().settings.wrongPasswordLongestWait);
  EXPECT_GT(waited, 0) << "the wrong ones slow the next check";
}

// 20 wrong passwords from one address over four accounts: a fifth member
// at that address signs in at once, the clock standing.
TEST_F(ServiceFairnessTest, WrongPasswordsAtFourAccountsLeaveAFifthMemberSigningInAtOnce) {
  const std::vector<std::string> others{"13912340053", "13912340054", "13912340055", "13912340056"};
  for (const auto& phone : others) registerAndSignIn(phone);
  const std::string member = "13912340057";
  registerAndSignIn(member);
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(codeWaiting("127.0.0.1", Api::Login, login(others[static_cast<size_t>(i % 4)], "wrong")).first, "2005")
        << i;
  EXPECT_EQ(codeFrom("127.0.0.1", Api::Login, login(member, passwordOf(member))), "0");
}

// Right sign-ins looping from one address, more than the queue holds, slow
// that address's turns for that account: another member at the same
// address signs in at the first or second try.
TEST_F(ServiceFairnessTest, RightSignInLoopsFromOneAddressLeaveAnotherMemberThereSigningIn) {
  harness().settings.passwordIterations = 20000;
  restartService();
  const std::string member = "13912340058";
  registerAndSignIn(member);
  std::atomic<bool> stop{false};
  std::atomic<int> signedIn{0};
  std::vector<std::thread> loops;
  for (int t = 0; t < 64; ++t)
    loops.emplace_back([&] {
      for (int n = 0; !stop && n < 100000; ++n)
        signedIn += codeFrom("127.0.0.1", Api::Login, login(demoAccount(), demoPassword())) == "0";
    });
  const bool underWay = waitFor([&] { return signedIn.load() >= 64; }, 120);
  std::string code;
  const int tries = triesToSignIn("127.0.0.1", member, code);
  stop = true;
  for (auto& t : loops) t.join();
  ASSERT_TRUE(underWay) << signedIn.load();
  EXPECT_EQ(code, "0");
  EXPECT_LE(tries, 2);
}

// A guesser at one account from a new address for every guess: past the
// account's bound, each check waits longer, so in the next two minutes of
// the clock only a few guesses are answered; a second guess at once from
// one address is told to wait ("密码错误次数过多").
TEST_F(ServiceFairnessTest, AGuesserFromManyAddressesGetsAFewGuessesAMinute) {
  const std::string member = "13912340059";
  registerAndSignIn(member);
  const int bound = harness().settings.wrongPasswordsPerAccount;
  for (int i = 0; i < bound; ++i)
    EXPECT_EQ(codeFrom("127.2.0." + std::to_string(i + 1), Api::Login, login(member, "wrong")), "2005") << i;
  const std::time_t start = harness().now;
  int guesses = 0;
  for (int i = 0; harness().now - start < 120 && i < 100; ++i) {
    const auto [code, waited] = codeWaiting("127.2.1." + std::to_string(i + 1), Api::Login, login(member, "wrong"));
    EXPECT_EQ(code, "2005") << i;
    guesses += harness().now - start <= 120;
  }
  EXPECT_LE(guesses, 8);
  EXPECT_GE(guesses, 2);
}

}  // namespace
