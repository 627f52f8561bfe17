/*
 * Runs a real service inside the test process and drives it both through the client's own code and
 * through plain HTTP requests. ServiceHarness holds the settings and what the service reports
 * back: clock reads, SMS codes and log lines. SetUp makes the harness, starts the service and then
 * points the client at its address; TearDown undoes this in reverse. The service calls the harness
 * from its own threads, so shared data is atomic or behind the mutex. Client completions arrive
 * through the main loop, so the helpers that use the client must keep that loop turning while they
 * wait.
 */
#include "service_test.h"

#include <httplib.h>

#include <chrono>
#include <functional>
#include <thread>

#include "core/KSDataBaseUpGrade.h"
#include "core/KSNetController.h"
#include "core/KSUserModel.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/shared.h"
#include "kit/net/http_client.h"
#include "kit/runtime/run_loop.h"
#include "kit/store/keychain.h"
#include "service/Store.h"
#include "support/loopback_client.h"

namespace kstest {

// The overrides follow loadConfiguration so that loaded values can't replace them. The callbacks
// capture this, so the harness must stay at one address and outlive the service that uses its
// settings.
ServiceHarness::ServiceHarness(std::filesystem::path dataFolder) {
  const auto resources = kit::Bundle::mainBundle()->resourcePath();
  std::string error;
  // ADD_FAILURE is used because the fatal ASSERT macros return from the function, which a
  // constructor doesn't allow.
  if (!settings.loadConfiguration(resources, &error)) ADD_FAILURE() << "service configuration: " << error;
  settings.port = 0;
  settings.host = "127.0.0.1";
  settings.threads = 8;
  settings.dataRoot = std::move(dataFolder);
  settings.passwordIterations = 1000;
  // The read is counted before the time is loaded. A read counted after the clock was moved has
  // therefore seen the new time, which moveClockWhileChecksWait depends on.
  settings.now = [this] {
    ++clockReads;
    return now.load();
  };
  // A later code for the same phone and kind replaces the earlier one, so lastCode gives the
  // newest.
  settings.smsGateway = [this](const std::string& phone, const std::string& kind, const std::string& code) {
    std::lock_guard lock(mutex);
    codes[phone + "/" + kind] = code;
  };
  settings.log = [this](const std::string& line) {
    std::lock_guard lock(mutex);
    log.push_back(line);
  };
}

// Empty when no code of that kind was caught for the phone.
std::string ServiceHarness::lastCode(const std::string& phone, const std::string& kind) {
  std::lock_guard lock(mutex);
  auto it = codes.find(phone + "/" + kind);
  return it == codes.end() ? std::string() : it->second;
}

void ServiceTest::SetUp() {
  KitTest::SetUp();
  harness_ = std::make_unique<ServiceHarness>(dataRoot() / "service");
  service_ = std::make_unique<service::Service>(harness_->settings);
  std::string error;
  ASSERT_TRUE(service_->start(&error)) << error;
  // The address is known only after start, because port 0 lets the system choose a free port.
  const std::string host = service_->baseURL();
  kit::SharedInstance<KSNetController>::get([host] { return std::make_shared<KSNetController>(host); });
  std::make_shared<KSDataBaseUpGrade>()->checkUpGradeDataBase();
}

void ServiceTest::TearDown() {
  settle();
  // Close the client's kept-alive connections first: the service waits for them.
  kit::resetSharedInstances();
  // The service goes before the harness, since its settings hold callbacks into the harness.
  if (service_) service_->stop();
  service_.reset();
  harness_.reset();
  KitTest::TearDown();
}

// The harness is kept, so the clock, the caught codes and the data folder carry over. The port may
// change, so the client's controller is made again from the new address.
void ServiceTest::restartService() {
  settle();
  kit::resetSharedInstances();
  service_->stop();
  service_ = std::make_unique<service::Service>(harness_->settings);
  std::string error;
  ASSERT_TRUE(service_->start(&error)) << error;
  const std::string host = service_->baseURL();
  kit::SharedInstance<KSNetController>::get([host] { return std::make_shared<KSNetController>(host); });
}

void ServiceTest::settle() {
  // A keychain answer may start a request (the silent sign-in) and the
  // reverse; a page painted in its worker may ask for images.
  waitWhileWorking(
      [] {
        // The three counts must be zero at the same moment, since work of one kind can start
        // another.
        return kit::HttpClient::shared()->activeCount() == 0 && kit::Keychain::unanswered() == 0 &&
               kit::RunLoop::main().awaitedCount() == 0;
      },
      30);
  runUntilIdle();
}

std::string ServiceTest::pathOf(Api api) {
  return KSNetController::sharedInstance()->fetchTotalURLPathWithAPIType(api, "");
}

// The service answers on its own threads: a wait for its reply lasts while
// they work (a password hash takes seconds on a loaded machine). A reply that
// comes after a failed wait lands in what the completion holds, not in a
// returned frame.
ServiceTest::Reply ServiceTest::post(Api api, const kit::Value& fields) {
  struct Answer {
    Reply reply;
    bool done = false;
  };
  auto answer = std::make_shared<Answer>();
  KSNetController::sharedInstance()->postHttpsWithAPI(api, fields,
                                                      [answer](const kit::Value& object, const kit::OptError& e) {
                                                        answer->reply.object = object;
                                                        answer->reply.error = e;
                                                        answer->done = true;
                                                      });
  if (!waitWhileWorking([&] { return answer->done; }, 30))
    answer->reply.error = kit::Error::make("kstest", 1, "no reply came");
  // After a failed wait this still returns a copy of the shared answer, with the error set and no
  // object.
  return answer->reply;
}

std::string ServiceTest::codeFrom(const std::string& address, Api api, const kit::Value& fields) {
  return answerFrom(address, api, fields, {}).code;
}

// Uses its own HTTP client for each call and never touches the main loop, so several threads can
// call it at once. No reply gives the code "no reply" with no cookies and an empty reply value.
ServiceTest::Answer ServiceTest::answerFrom(const std::string& address, Api api, const kit::Value& fields,
                                            const std::string& cookieHeader) {
  httplib::Client client = kstest::loopbackClient(service_->port());
  client.set_interface(address);
  // A reply may be held back by password checks, so reading waits up to 60 seconds.
  client.set_read_timeout(60, 0);
  httplib::Params form;
  for (const auto& [name, value] : fields.items()) form.emplace(name, kit::stringValue(value));
  httplib::Headers headers;
  if (!cookieHeader.empty()) headers.emplace("Cookie", cookieHeader);
  auto res = client.Post(service_->pathOf(api), headers, form);
  if (!res) return {"no reply", {}, {}};
  Answer answer{{}, {}, kit::readJson(res->body)};
  answer.code = kit::stringValue(kit::objectForKey(answer.reply, "code"));
  // Attributes after the first semicolon are dropped: "a=1; Path=/" is kept as "a=1". Without a
  // semicolon find gives npos and the whole header is kept.
  for (auto [at, end] = res->headers.equal_range("Set-Cookie"); at != end; ++at)
    answer.cookies.push_back(at->second.substr(0, at->second.find(';')));
  return answer;
}

// Only a request reads the clock: three reads after a step, with as many
// checks still waiting, are polls that found it short (a check let in reads
// it once to begin, and once more only after it left the waiting).
int ServiceTest::moveClockWhileChecksWait(const std::function<bool()>& done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(10);  // only a hang
  const auto waitWhile = [&](const std::function<bool()>& more) {
    while (!done() && more() && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  int seconds = 0;
  while (!done() && std::chrono::steady_clock::now() < giveUp) {
    // The clock stands still while no check is waiting, so time spent on other work isn't counted
    // as waiting.
    waitWhile([&] { return service_->passwordChecksWaiting() == 0; });
    // At most 600 seconds are moved, which ends the loop even if done never holds.
    if (done() || seconds >= 600) break;
    // The number waiting is taken before the step, so a check let in by the new second shows as a
    // change.
    const size_t waiting = service_->passwordChecksWaiting();
    harness_->now += 1;
    ++seconds;
    // Taken after the clock moved: with 10 reads seen here, the next step comes once 13 are
    // counted or the number of waiting checks changes.
    const uint64_t seen = harness_->clockReads;
    waitWhile([&] { return harness_->clockReads < seen + 3 && service_->passwordChecksWaiting() == waiting; });
  }
  return seconds;
}

// The request runs on its own thread while this one moves the clock. The code is written before
// done is set, and join must come before the return because the thread refers to these locals.
std::pair<std::string, int> ServiceTest::codeWaiting(const std::string& address, Api api, const kit::Value& fields) {
  std::atomic<bool> done{false};
  std::string code;
  std::thread post([&] {
    code = codeFrom(address, api, fields);
    done = true;
  });
  const int seconds = moveClockWhileChecksWait([&] { return done.load(); });
  post.join();
  return {code, seconds};
}

kit::OptError ServiceTest::signIn(const std::string& account, const std::string& password, bool remember) {
  struct Answer {
    kit::OptError error;
    bool done = false;
  };
  auto answer = std::make_shared<Answer>();
  KSUserModel::currentUser()->loginWithUserName(account, password, remember, [answer](const kit::OptError& e) {
    answer->error = e;
    answer->done = true;
  });
  if (!waitWhileWorking([&] { return answer->done; }, 30)) return kit::Error::make("kstest", 1, "no reply came");
  return answer->error;
}

kit::OptError ServiceTest::signInAsDemo() { return signIn(demoAccount(), demoPassword()); }

// The phone needs at least six characters: "12345678901" signs in with "678901", while a shorter
// one makes substr throw. An ASSERT here leaves only this helper, so a caller that must stop has
// to check for a fatal failure itself.
void ServiceTest::registerAndSignIn(const std::string& phone) {
  Reply code = post(Api::SendSmsCode, {{"phone", phone}, {"type", "register"}});
  ASSERT_FALSE(code.error) << code.error->localizedDescription;
  // The code and its id travel as JSON text inside the dataJson form field, not as fields of their
  // own.
  const kit::Value inner{{"authCodeId", code.object["dataJson"]["authCodeId"]},
                         {"authCode", harness_->lastCode(phone, "register")}};
  Reply reg = post(Api::Register, {{"phone", phone}, {"dataJson", kit::jsonText(inner)}});
  ASSERT_FALSE(reg.error) << reg.error->localizedDescription;
  auto error = signIn(phone, phone.substr(phone.size() - 6));
  ASSERT_FALSE(error) << error->localizedDescription;
}

// Empty when the store has no member with the demo phone.
std::string ServiceTest::demoMemberId() {
  auto rows = storedRows("SELECT id FROM members WHERE phone = ?", {demoAccount()});
  return rows.empty() ? std::string() : kit::stringValue(rows[0]["id"]);
}

std::vector<kit::Value> ServiceTest::storedRows(const std::string& sql, const std::vector<kit::Value>& args) {
  std::vector<kit::Value> rows;
  // The rows are copied out inside the read callback, so the result can be used after the read has
  // ended.
  service_->store().read([&](service::Sql& s) { rows = s.rows(sql, args); });
  return rows;
}

}  // namespace kstest
