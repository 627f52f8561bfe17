#pragma once
// The end-to-end fixture: the local service started in process on port 0
// with a fresh data folder, and the client's server configuration pointed at
// it, so tests run the client's real code against a real peer. The
// service's clock is fixed (advanced by the test), SMS codes are caught, and
// its password hashing is cheap.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kit/foundation/error.h"
#include "kit/foundation/value.h"
#include "kit_test.h"
#include "service/Service.h"
#include "service/Settings.h"

namespace kstest {

// The settings of a service for tests: a data folder, the build's
// resources, cheap hashing, the clock `now` and SMS codes kept in `codes`.
struct ServiceHarness {
  explicit ServiceHarness(std::filesystem::path dataFolder);
  service::Settings settings;
  std::atomic<std::time_t> now{static_cast<std::time_t>(kDefaultStart)};
  std::atomic<uint64_t> clockReads{0};  // by the service's requests
  std::mutex mutex;
  std::map<std::string, std::string> codes;  // phone + "/" + kind → last code
  std::vector<std::string> log;

  std::string lastCode(const std::string& phone, const std::string& kind);
};

class ServiceTest : public KitTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  service::Service& peer() { return *service_; }
  ServiceHarness& harness() { return *harness_; }
  // Stops the service and starts a new one on the same data; the client
  // starts afresh too (shared instances reset, nobody signed in).
  void restartService();

  // Runs the main loop until every transfer and keychain ask has finished
  // and its completion ran.
  void settle();
  std::string pathOf(Api api);

  // Posts through the client's server client and waits for the completion.
  struct Reply {
    kit::Value object;
    kit::OptError error;
  };
  Reply post(Api api, const kit::Value& fields);
  // Posts `fields` as a form from a client bound to `address` (any 127.x
  // address: another peer to the service) and answers the reply's code
  // ("0" when done, "no reply" when none came). Safe from any thread.
  std::string codeFrom(const std::string& address, Api api, const kit::Value& fields);
  // The same with a Cookie header (none when empty): the code, the reply
  // and the cookies it sets ("name=value").
  struct Answer {
    std::string code;
    std::vector<std::string> cookies;
    kit::Value reply;
  };
  Answer answerFrom(const std::string& address, Api api, const kit::Value& fields, const std::string& cookieHeader);
  // The same while the service's clock runs on, a second at a time while a
  // password check waits on it: the code and the seconds the clock was
  // moved on before the reply came (how long the request waited on it).
  std::pair<std::string, int> codeWaiting(const std::string& address, Api api, const kit::Value& fields);
  // Moves the service's clock on a second at a time while a password check
  // waits on it, each second once the waiting checks have looked at the
  // last, until `done` holds: the seconds moved. A request slowed by a busy
  // machine (hashing, sending, a poll run late) sees no second pass meanwhile.
  int moveClockWhileChecksWait(const std::function<bool()>& done);
  // Signs in through the current user's login; the finish block's error.
  kit::OptError signIn(const std::string& account, const std::string& password, bool remember = false);
  kit::OptError signInAsDemo();
  // Registers `phone` through the service's SMS code and registration and
  // signs the new member in (password: the number's last six digits).
  void registerAndSignIn(const std::string& phone);
  std::string demoAccount() const { return harness_->settings.demoAccount; }
  // The demo member's accountId (a random number given at the first start).
  std::string demoMemberId();
  std::string demoPassword() const { return harness_->settings.demoPassword; }

  // Rows of the service's own store, for checking what it kept.
  std::vector<kit::Value> storedRows(const std::string& sql, const std::vector<kit::Value>& args = {});

 private:
  std::unique_ptr<ServiceHarness> harness_;
  std::unique_ptr<service::Service> service_;
};

}  // namespace kstest
