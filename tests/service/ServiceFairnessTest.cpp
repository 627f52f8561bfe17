// The service is fair to members, not to addresses: a flood of sign-ins
// from fresh addresses, or a loop of them from one, leaves a member's
// sign-in answered within a few tries; wrong passwords slow the next checks
// of their account, never hold back the owner's own device (its device
// cookie), let no guess go ahead of a check whose wait has ended, and leave
// members nobody guessed at alone.
// Waits on the service's clock are measured by advancing that clock.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/KSNetController.h"
#include "service/FairQueue.h"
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
// queue of password checks holds and, between a member's tries, more new
// addresses than the queue remembers: the member, who signed in before,
// goes in within a few tries however far apart they are (a new address goes
// behind those waiting, a key served before keeps its place, and one refused
// at a full queue goes ahead of those that came after it). The pace is
// counted in the flood's sign-ins between two tries, not in seconds.
TEST_F(ServiceFairnessTest, AFloodFromFreshAddressesLeavesAMembersSignInAnsweredAtAnyPace) {
  harness().settings.passwordIterations = 20000;
  restartService();
  const std::string member = "13912340051";
  registerAndSignIn(member);
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::vector<std::thread> flood;
  for (int t = 0; t < 48; ++t)
    flood.emplace_back([&, t] {
      for (int n = 0; !stop && n < 1000000; ++n) {
        const std::string from = "127." + std::to_string(10 + t) + "." + std::to_string(n / 250 % 250 + 1) + "." +
                                 std::to_string(n % 250 + 1);
        codeFrom(from, Api::Login, login(demoAccount(), demoPassword()));
        ++answered;
      }
    });
  const bool underWay = waitFor([&] { return answered.load() >= 96; }, 120);
  // The member signs in twice at each pace, each try that many of the
  // flood's sign-ins after the one before.
  for (const int between : {0, 200, int(service::FairQueue::kMostLanes) + 1000})
    for (int round = 0; round < 2 && underWay; ++round) {
      std::string code;
      int tries = 0;
      do {
        const int from = answered.load();
        if (!waitFor([&] { return answered.load() >= from + between; }, 300)) break;
        code = codeFrom("127.0.0.1", Api::Login, login(member, passwordOf(member)));
      } while (++tries < 10 && code == "1000");
      EXPECT_EQ(code, "0") << between << " sign-ins apart";
      EXPECT_LE(tries, 3) << between << " sign-ins apart";
    }
  stop = true;
  for (auto& t : flood) t.join();
  EXPECT_TRUE(underWay) << answered.load();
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

// 24 clients guess a member's password for a minute of the service's
// clock, each guess from a new address, and hold every waiting place with
// checks of the account: the member's own device, signed in on before,
// still signs in at once, the clock standing, whenever it tries.
TEST_F(ServiceFairnessTest, TheOwnersDeviceSignsInWhileGuessesFromFreshAddressesHoldEveryWaitingPlace) {
  const std::string member = "13912340061";
  registerAndSignIn(member);
  // The clock runs a second every 20 ms, but stands while the owner tries.
  const std::time_t start = harness().now;
  std::atomic<bool> finished{false}, clockStands{false};
  std::thread clock([&] {
    while (!finished) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!clockStands) harness().now += 1;
    }
  });
  std::vector<std::thread> guessers;
  for (int t = 0; t < 24; ++t)
    guessers.emplace_back([&, t] {
      for (int n = 0; harness().now - start < 60 && n < 2500; ++n) {
        const std::string from = "127.3." + std::to_string(t * 10 + n / 250) + "." + std::to_string(n % 250 + 1);
        const std::string code = codeFrom(from, Api::Login, login(member, "wrong"));
        EXPECT_TRUE(code == "2005" || code == "2010" || code == "1000") << code;
      }
    });
  const std::size_t places = harness().settings.passwordQueue;
  for (std::time_t at : {10, 30, 50}) {
    SCOPED_TRACE(at);
    EXPECT_TRUE(waitFor([&] { return harness().now - start >= at; }, 120));
    clockStands = true;
    EXPECT_TRUE(waitFor([&] { return peer().passwordChecksWaiting() == places; }, 120)) << "every place is held";
    const auto error = signIn(member, passwordOf(member));
    EXPECT_FALSE(error) << error->failureReason;
    clockStands = false;
  }
  for (auto& t : guessers) t.join();
  finished = true;
  clock.join();
}

// The device cookie outlives both the client and the service: the client
// keeps it in its data root (0600), the service its key in its data folder
// (0600), and after both start again the member's device signs in at once,
// the clock standing, though wrong passwords from elsewhere hold every
// other check of the account back.
TEST_F(ServiceFairnessTest, TheDeviceCookieOutlivesARestartOfClientAndService) {
  const std::string member = "13912340062";
  registerAndSignIn(member);
  restartService();
  const auto ownerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  for (const auto& file : {dataRoot() / kKSCookieJarFile, harness().settings.dataRoot / "DeviceCookieKey"}) {
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all, ownerOnly) << file;
  }
  for (int i = 0; i <= harness().settings.wrongPasswordsPerAccount; ++i)
    EXPECT_EQ(codeFrom("127.5.0." + std::to_string(i + 1), Api::Login, login(member, "wrong")), "2005") << i;
  std::string other;
  std::thread waiting([&] { other = codeFrom("127.5.1.1", Api::Login, login(member, passwordOf(member))); });
  EXPECT_TRUE(waitFor([&] { return peer().passwordChecksWaiting() == 1; }, 60)) << "a check without it waits";
  const auto error = signIn(member, passwordOf(member));
  EXPECT_FALSE(error) << error->failureReason;
  harness().now += harness().settings.wrongPasswordLongestWait;
  waiting.join();
  EXPECT_EQ(other, "0");
}

// A check waits after wrong passwords from its address while guesses from
// that address keep coming: once its wait has ended, no guess arriving goes
// ahead of it (each is told to retry), so the owner's check is answered
// with the clock standing, after at most the longest wait.
TEST_F(ServiceFairnessTest, NoGuessFromTheOwnersAddressGoesAheadOfTheOwnersCheckWhoseWaitEnded) {
  const std::string member = "13912340063";
  registerAndSignIn(member);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(codeWaiting("127.0.0.1", Api::Login, login(member, "wrong")).first, "2005");
  std::atomic<bool> answered{false}, stop{false};
  std::string code;
  std::thread owner([&] {
    code = codeFrom("127.0.0.1", Api::Login, login(member, passwordOf(member)));
    answered = true;
  });
  EXPECT_TRUE(waitFor([&] { return peer().passwordChecksWaiting() == 1; }, 60));
  std::atomic<int> refused{0}, running{8};
  std::vector<std::thread> guessers;
  for (int t = 0; t < 8; ++t)
    guessers.emplace_back([&] {
      while (!stop) {
        const std::string guess = codeFrom("127.0.0.1", Api::Login, login(member, "wrong"));
        EXPECT_TRUE(guess == "2010" || guess == "2005") << guess;
        refused += guess == "2010";
      }
      --running;
    });
  EXPECT_TRUE(waitFor([&] { return refused.load() >= 16; }, 60)) << "the guesses are under way";
  harness().now += harness().settings.wrongPasswordLongestWait;
  EXPECT_TRUE(waitFor([&] { return answered.load(); }, 60)) << "the clock standing";
  stop = true;
  // Guesses after the owner's may wait on the clock: it goes on.
  moveClockWhileChecksWait([&] { return running.load() == 0; });
  for (auto& t : guessers) t.join();
  owner.join();
  EXPECT_EQ(code, "0");
}

}  // namespace
