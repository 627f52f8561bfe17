// The device cookie: only the cookie the service issued, whole, for the
// account that signs in and under its current password, lets that device
// skip the waits others' wrong passwords cause; the device's own count
// starts again with each right password; a new password ends the other
// devices' cookies; members sharing a device keep one cookie each; and the
// key is made whole or not at all, and refused with its path and a way out
// when it is not a key.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kit_test.h"
#include "service/DeviceCookies.h"
#include "service/service_test.h"

namespace {

using kit::Value;
using service::DeviceCookies;

// "name=value" of a Set-Cookie value.
std::string cookiePair(const std::string& setCookie) { return setCookie.substr(0, setCookie.find(';')); }

class ServiceDeviceCookieKeyTest : public kstest::KitTest {
 protected:
  DeviceCookies opened(const char* name) {
    DeviceCookies cookies;
    std::string error;
    EXPECT_TRUE(cookies.open(dataRoot() / name, &error)) << error;
    return cookies;
  }
};

// Each row is a Cookie header sent for account 7 under the password hash
// "hash-7": only the issued cookie, whole and for account 7, names its
// device, wherever it stands in the header.
TEST_F(ServiceDeviceCookieKeyTest, OnlyTheIssuedCookieWholeAndForItsAccountNamesItsDevice) {
  const DeviceCookies cookies = opened("key"), otherKey = opened("other-key");
  const std::string issued = cookiePair(cookies.issue("7", "hash-7"));
  // The same password hash for both accounts: the account alone tells them apart.
  const std::string another = cookiePair(cookies.issue("8", "hash-7"));
  const std::string name = DeviceCookies::nameFor("7") + "=";
  ASSERT_EQ(issued.rfind(name, 0), 0u) << issued;
  const std::string value = issued.substr(name.size());
  const std::string device = value.substr(2, 32);
  auto changedAt = [&](size_t fromEnd) {
    std::string text = issued;
    char& c = text[text.size() - 1 - fromEnd];
    c = c == '0' ? '1' : '0';
    return text;
  };
  const std::string anothersValue = another.substr(another.find('=') + 1);
  const struct {
    const char* what;
    std::string header;
    std::string passwordHash;
    bool names;
  } rows[] = {
      {"the issued cookie", issued, "hash-7", true},
      {"its signature's last character changed", changedAt(0), "hash-7", false},
      {"its signature's middle character changed", changedAt(32), "hash-7", false},
      {"its signature's first character changed", changedAt(63), "hash-7", false},
      {"its device id changed", changedAt(70), "hash-7", false},
      {"cut short by one", issued.substr(0, issued.size() - 1), "hash-7", false},
      {"cut to half its signature", issued.substr(0, issued.size() - 32), "hash-7", false},
      {"another member's cookie", another, "hash-7", false},
      {"another member's cookie under this account's name", name + anothersValue, "hash-7", false},
      {"signed with another key", cookiePair(otherKey.issue("7", "hash-7")), "hash-7", false},
      {"issued under the password before", issued, "hash-7-new", false},
      {"a forged one, then the issued one", changedAt(0) + "; " + issued, "hash-7", true},
      {"the issued one, then another member's", issued + "; " + another, "hash-7", true},
      {"two broken ones", changedAt(0) + "; " + issued.substr(0, issued.size() - 1), "hash-7", false},
      {"empty", "", "hash-7", false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(cookies.deviceOf(row.header, "7", row.passwordHash), row.names ? device : "") << row.what;
}

// The key file: made whole where there is none (a part left by a start cut
// short is no key), kept as it is, and otherwise refused with its path and
// what to do; one others may read is used and warned about.
TEST_F(ServiceDeviceCookieKeyTest, AKeyIsMadeWholeOrRefusedWithItsPathAndAWayOut) {
  const struct {
    const char* what;
    std::function<void(const std::filesystem::path&)> prepare;
    bool opens;
    const char* saying;  // in the error, or the warning
  } rows[] = {
      {"none", [](const std::filesystem::path&) {}, true, ""},
      {"none, a part of one left aside",
       [](const std::filesystem::path& f) { std::ofstream(f.string() + ".tmp") << "0123"; }, true, ""},
      {"one of its owner",
       [](const std::filesystem::path& f) {
         std::ofstream(f) << std::string(32, 'k');
         ::chmod(f.c_str(), 0600);
       },
       true, ""},
      {"one others may read",
       [](const std::filesystem::path& f) {
         std::ofstream(f) << std::string(32, 'k');
         ::chmod(f.c_str(), 0644);
       },
       true, "chmod 600"},
      {"a short one", [](const std::filesystem::path& f) { std::ofstream(f) << "0123"; }, false, "remove it"},
      {"an empty one", [](const std::filesystem::path& f) { std::ofstream{f}; }, false, "remove it"},
      {"a long one", [](const std::filesystem::path& f) { std::ofstream(f) << std::string(33, 'k'); }, false,
       "remove it"},
      {"a folder in its place", [](const std::filesystem::path& f) { std::filesystem::create_directory(f); }, false,
       "a folder stands where"},
      {"a pipe in its place", [](const std::filesystem::path& f) { ::mkfifo(f.c_str(), 0600); }, false,
       "not a regular file"},
      {"one its user may not read",
       [](const std::filesystem::path& f) {
         std::ofstream(f) << std::string(32, 'k');
         ::chmod(f.c_str(), 0);
       },
       ::geteuid() == 0, ::geteuid() == 0 ? "" : "give the service's user the right to read it"},
  };
  // Each fault in words of its own.
  std::set<std::string> faults;
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::filesystem::path file = dataRoot() / ("key-" + std::to_string(++n));
    row.prepare(file);
    const bool existed = std::filesystem::exists(file);
    DeviceCookies cookies;
    std::string error, warning;
    ASSERT_EQ(cookies.open(file, &error, &warning), row.opens) << error;
    const std::string& said = row.opens ? warning : error;
    if (!row.opens) {
      std::string words = error;
      words.replace(words.find(file.string()), file.string().size(), "");
      EXPECT_TRUE(faults.insert(words).second) << error;
    }
    if (*row.saying) {
      EXPECT_NE(said.find(file.string()), std::string::npos) << said;
      EXPECT_NE(said.find(row.saying), std::string::npos) << said;
    } else {
      EXPECT_EQ(said, "");
    }
    if (!row.opens) continue;
    EXPECT_EQ(std::filesystem::file_size(file), 32u);
    if (!existed) {
      EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
      EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
    }
    // The key kept is the one used: a cookie issued now is known after a new start.
    DeviceCookies again;
    ASSERT_TRUE(again.open(file, &error)) << error;
    const std::string issued = cookiePair(cookies.issue("7", "h"));
    EXPECT_NE(again.deviceOf(issued, "7", "h"), "");
  }
}

class ServiceDeviceCookieTest : public kstest::ServiceTest {
 protected:
  static Value login(const std::string& account, const std::string& password) {
    return Value{{"account", account}, {"password", password}};
  }
  static std::string passwordOf(const std::string& phone) { return phone.substr(phone.size() - 6); }
  std::string freshAddress() {
    const int n = addresses++;
    return "127.9." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1);
  }

  struct Outcome {
    std::string code;
    bool waited = false;
    std::vector<std::string> cookies;
  };
  // Runs a request with the clock standing: it either is answered, or
  // shows among the waiting checks and is then let go by moving the clock.
  Outcome run(Api api, const Value& fields, const std::string& cookie, const std::string& address = {}) {
    std::atomic<bool> done{false};
    Outcome outcome;
    std::thread request([&] {
      Answer answer = answerFrom(address.empty() ? freshAddress() : address, api, fields, cookie);
      outcome.code = answer.code;
      outcome.cookies = answer.cookies;
      done = true;
    });
    EXPECT_TRUE(waitFor([&] { return done || peer().passwordChecksWaiting() > 0; }, 60));
    outcome.waited = !done;
    // Alone among the waiting, it is due once the longest wait has passed.
    if (!done) harness().now += harness().settings.wrongPasswordLongestWait;
    EXPECT_TRUE(waitFor([&] { return done.load(); }, 60));
    request.join();
    return outcome;
  }
  Outcome signInWith(const std::string& member, const std::string& password, const std::string& cookie) {
    return run(Api::Login, login(member, password), cookie);
  }
  // Wrong passwords from fresh addresses until one waits, or past the
  // account's bound: every check of it without a valid device cookie
  // waits now.
  void holdBack(const std::string& member) {
    for (int i = 0; i <= harness().settings.wrongPasswordsPerAccount; ++i) {
      const Outcome guess = signInWith(member, "wrong", "");
      EXPECT_EQ(guess.code, "2005");
      if (guess.waited) return;
    }
  }
  // A device's cookie for `member`, from its sign-in.
  std::string deviceCookie(const std::string& member, const std::string& cookie = {}) {
    const Outcome outcome = signInWith(member, passwordOf(member), cookie);
    EXPECT_EQ(outcome.code, "0");
    EXPECT_EQ(outcome.cookies.size(), 1u);
    return outcome.cookies.empty() ? std::string() : outcome.cookies[0];
  }
  std::string memberId(const std::string& phone) {
    const auto rows = storedRows("SELECT id FROM members WHERE phone = ?", {phone});
    return rows.empty() ? std::string() : kit::stringValue(rows[0]["id"]);
  }

  int addresses = 0;
};

// Through sign-in, the account held back by guesses from elsewhere: the
// issued cookie signs its device in at once, the clock standing; a broken,
// foreign or stale one waits like any other check.
TEST_F(ServiceDeviceCookieTest, OnlyTheIssuedCookieSignsInAtOnceWhileGuessesHoldTheAccount) {
  const std::string member = "13912340071", other = "13912340072";
  registerAndSignIn(member);
  registerAndSignIn(other);
  const std::string issued = deviceCookie(member), anothers = deviceCookie(other);
  ASSERT_EQ(issued.rfind(DeviceCookies::nameFor(memberId(member)) + "=", 0), 0u) << issued;
  std::string changed = issued;
  changed.back() = changed.back() == '0' ? '1' : '0';
  const std::string name = issued.substr(0, issued.find('=') + 1);
  const struct {
    const char* what;
    std::string cookie;
    bool atOnce;
  } rows[] = {
      {"the issued cookie", issued, true},
      {"its signature's last character changed", changed, false},
      {"cut short", issued.substr(0, issued.size() - 1), false},
      {"another member's cookie", anothers, false},
      {"another member's cookie under this account's name", name + anothers.substr(anothers.find('=') + 1), false},
      {"a forged one, then the issued one", changed + "; " + issued, true},
      {"none", "", false},
  };
  holdBack(member);
  for (const auto& row : rows) {
    const Outcome outcome = signInWith(member, passwordOf(member), row.cookie);
    EXPECT_EQ(outcome.code, "0") << row.what;
    EXPECT_EQ(outcome.waited, !row.atOnce) << row.what;
    holdBack(member);
  }
}

// A device's wrong passwords count against it alone, and a right one from
// it starts its count again: a device that mistypes now and then is never
// held back by guesses from elsewhere.
TEST_F(ServiceDeviceCookieTest, ARightPasswordFromTheDeviceStartsItsCountAgain) {
  const std::string member = "13912340073";
  registerAndSignIn(member);
  const std::string cookie = deviceCookie(member);
  holdBack(member);
  const int free = harness().settings.wrongPasswordsPerDevice;
  ASSERT_GE(free, 2);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (int i = 0; i < free - 1; ++i) {
      const Outcome wrong = signInWith(member, "wrong", cookie);
      EXPECT_EQ(wrong.code, "2005");
      EXPECT_FALSE(wrong.waited) << i;
    }
    const Outcome right = signInWith(member, passwordOf(member), cookie);
    EXPECT_EQ(right.code, "0");
    EXPECT_FALSE(right.waited);
  }
}

// A password changed on one device, or reset by SMS there, ends the other
// devices' cookies (they wait like any other check); the device it was done
// on is given its cookie again under the new password and signs in at once.
TEST_F(ServiceDeviceCookieTest, ANewPasswordEndsTheOtherDevicesCookiesButNotItsOwn) {
  const std::string member = "13912340074";
  registerAndSignIn(member);
  const std::string id = memberId(member);
  const struct {
    const char* what;
    std::function<Outcome(const std::string& cookie, const std::string& password)> change;
  } rows[] = {
      {"changed",
       [&](const std::string& cookie, const std::string& password) {
         return run(Api::ChangePassword, {{"accountId", id}, {"oldPwd", password}, {"newPwd", password}}, cookie);
       }},
      {"reset by SMS",
       [&](const std::string& cookie, const std::string& password) {
         const Reply sent = post(Api::SendSmsCode, {{"phone", member}, {"type", "reset"}});
         EXPECT_FALSE(sent.error);
         const Value code{{"authCodeId", sent.object["dataJson"]["authCodeId"]},
                          {"authCode", harness().lastCode(member, "reset")}};
         return run(Api::ResetPassword, {{"phone", member}, {"password", password}, {"dataJson", kit::jsonText(code)}},
                    cookie);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    harness().now += harness().settings.wrongPasswordMemory;
    const std::string mine = deviceCookie(member), other = deviceCookie(member);
    ASSERT_NE(mine, other);
    // The same password again: a new hash all the same.
    const Outcome changed = row.change(mine, passwordOf(member));
    ASSERT_EQ(changed.code, "0");
    ASSERT_EQ(changed.cookies.size(), 1u);
    const std::string renewed = changed.cookies[0];
    EXPECT_NE(renewed, mine);
    EXPECT_EQ(renewed.substr(0, renewed.rfind('.')), mine.substr(0, mine.rfind('.'))) << "the same device";
    holdBack(member);
    for (const auto& [cookie, atOnce] : {std::pair{renewed, true}, std::pair{mine, false}, std::pair{other, false}}) {
      const Outcome outcome = signInWith(member, passwordOf(member), cookie);
      EXPECT_EQ(outcome.code, "0");
      EXPECT_EQ(outcome.waited, !atOnce) << cookie;
      holdBack(member);
    }
  }
}

// An owner on a new phone, the account held back by guesses: a password
// reset by SMS code there gives the phone its device cookie, and the owner
// signs in with the new password at once, the clock standing.
TEST_F(ServiceDeviceCookieTest, AnOwnerOnANewPhoneGetsInAtOnceAfterAnSmsReset) {
  const std::string member = "13912340079";
  registerAndSignIn(member);
  holdBack(member);
  const Reply sent = post(Api::SendSmsCode, {{"phone", member}, {"type", "reset"}});
  ASSERT_FALSE(sent.error);
  const Value code{{"authCodeId", sent.object["dataJson"]["authCodeId"]},
                   {"authCode", harness().lastCode(member, "reset")}};
  const Outcome reset =
      run(Api::ResetPassword, {{"phone", member}, {"password", "n3w-pass"}, {"dataJson", kit::jsonText(code)}}, "");
  ASSERT_EQ(reset.code, "0");
  ASSERT_EQ(reset.cookies.size(), 1u);
  holdBack(member);
  const Outcome signedIn = signInWith(member, "n3w-pass", reset.cookies[0]);
  EXPECT_EQ(signedIn.code, "0");
  EXPECT_FALSE(signedIn.waited);
}

// Two members sign in one after another on one client: each keeps a cookie
// of their own, and each signs in at once, the clock standing, while
// guesses from elsewhere hold both accounts back.
TEST_F(ServiceDeviceCookieTest, MembersSharingADeviceEachKeepTheirCookie) {
  const std::vector<std::string> members{"13912340075", "13912340076", "13912340077"};
  for (const auto& member : members) registerAndSignIn(member);
  for (const auto& member : members) holdBack(member);
  for (const auto& member : members) {
    const auto error = signIn(member, passwordOf(member));
    EXPECT_FALSE(error) << member << ": " << error->failureReason;
  }
}

// A key removed is made anew at the next start, and the log says what
// that means: the cookie given out before no longer spares its device the
// waits. The first start's key is made without a word.
TEST_F(ServiceDeviceCookieTest, AKeyMadeInPlaceOfARemovedOneIsLoggedWithWhatItMeans) {
  auto told = [this] {
    std::lock_guard lock(harness().mutex);
    return std::count_if(harness().log.begin(), harness().log.end(), [](const std::string& line) {
      return line.find("DeviceCookieKey") != std::string::npos && line.find("given out before") != std::string::npos;
    });
  };
  EXPECT_EQ(told(), 0);
  const std::string member = "13912340079";
  registerAndSignIn(member);
  const std::string cookie = deviceCookie(member);
  std::filesystem::remove(dataRoot() / "service" / "DeviceCookieKey");
  restartService();
  EXPECT_EQ(told(), 1);
  holdBack(member);
  EXPECT_TRUE(signInWith(member, passwordOf(member), cookie).waited);
}

// A client that shuts its sending side once its request is out still reads
// the reply: its check keeps its place while it waits, and is answered. One
// that closes its socket gives its place up, the clock standing.
TEST_F(ServiceDeviceCookieTest, AHalfClosedClientKeepsItsPlaceAndGetsItsReplyAClosedOneLeaves) {
  const std::string member = "13912340078";
  registerAndSignIn(member);
  const std::string body = "account=" + member + "&password=" + passwordOf(member);
  const std::string request = "POST " + pathOf(Api::Login) +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                              "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  for (const bool closes : {false, true}) {
    SCOPED_TRACE(closes ? "closed" : "half-closed");
    holdBack(member);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(peer().port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    EXPECT_TRUE(waitFor([&] { return peer().passwordChecksWaiting() == 1; }, 60)) << "the check waits";
    if (closes) {
      ::close(fd);
      EXPECT_TRUE(waitFor([&] { return peer().passwordChecksWaiting() == 0; }, 60)) << "its place is given up";
      continue;
    }
    ASSERT_EQ(::shutdown(fd, SHUT_WR), 0);
    std::atomic<bool> done{false};
    std::string reply;
    std::thread reader([&] {
      char buffer[4096];
      for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<size_t>(n));
      done = true;
    });
    harness().now += harness().settings.wrongPasswordLongestWait;
    EXPECT_TRUE(waitFor([&] { return done.load(); }, 60));
    reader.join();
    ::close(fd);
    const size_t bodyAt = reply.find("\r\n\r\n{");
    ASSERT_NE(bodyAt, std::string::npos) << reply;
    EXPECT_NE(reply.find("HTTP/1.1 200"), std::string::npos) << reply;
    EXPECT_EQ(kit::stringValue(kit::objectForKey(kit::readJson(reply.substr(bodyAt + 4)), "code")), "0") << reply;
  }
}

}  // namespace
