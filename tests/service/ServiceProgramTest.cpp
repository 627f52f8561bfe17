// The program itself: it reports its port, stops cleanly on SIGTERM and
// starts again on the same data without loss.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kit/foundation/bundle.h"
#include "kit/foundation/property_list.h"
#include "kit/foundation/value.h"
#include "kit_test.h"
#include "service/Settings.h"
#include "support/loopback_client.h"

#if defined(__SANITIZE_ADDRESS__)
#define KS_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KS_SHADOW_MEMORY 1
#endif
#endif

namespace {

using kit::Value;

// kestova-service running as a child process with its output read line by
// line; with `addressSpace`, limited to that many bytes of address space.
class Program {
 public:
  Program(const std::filesystem::path& data, const std::filesystem::path& resources, rlim_t addressSpace = 0,
          const char* program = KS_SERVICE_PROGRAM) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      const rlimit limit{addressSpace, addressSpace};
      if (addressSpace && ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      ::execl(program, program, "--data", data.c_str(), "--port", "0", "--resources", resources.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    fd_ = out[0];
  }
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  // The next line of output, or nothing after `seconds`.
  std::optional<std::string> line(double seconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      if (size_t nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string l = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return l;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[512];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  // Reads lines until one starts with `prefix`; all lines read, in order.
  std::vector<std::string> until(const std::string& prefix) {
    std::vector<std::string> lines;
    while (auto l = line()) {
      lines.push_back(*l);
      if (l->rfind(prefix, 0) == 0) break;
    }
    return lines;
  }
  void terminate() { ::kill(pid_, SIGTERM); }
  // The exit status, or -1 when it does not end within `seconds`.
  int wait(double seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string buffer_;
};

int portIn(const std::vector<std::string>& lines) {
  const std::string prefix = "listening on 127.0.0.1:";
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) return std::stoi(l.substr(prefix.size()));
  return 0;
}

// The application's resources with the service configured to hash
// passwords cheaply: the configured cost is slow on purpose, and a program
// built with sanitizers on a small machine would take minutes to seed.
class ServiceProgramTest : public kstest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    namespace fs = std::filesystem;
    const fs::path real = kit::Bundle::mainBundle()->resourcePath();
    resources_ = dataRoot() / "resources";
    fs::create_directories(resources_ / "service");
    for (const auto& entry : fs::directory_iterator(real))
      if (entry.path().filename() != "service")
        fs::create_directory_symlink(entry.path(), resources_ / entry.path().filename());
    for (const auto& entry : fs::directory_iterator(real / "service"))
      if (entry.path().filename() != "Configuration.plist")
        fs::create_symlink(entry.path(), resources_ / "service" / entry.path().filename());
    configure({{"PasswordIterations", 1000}});
  }
  const std::filesystem::path& resources() const { return resources_; }
  // The configuration the program reads: the application's, with `changes`.
  void configure(const Value& changes) {
    Value config =
        kit::readPropertyListFile(kit::Bundle::mainBundle()->resourcePath() / "service" / "Configuration.plist");
    ASSERT_TRUE(config.is_object());
    for (const auto& [key, value] : changes.items()) config[key] = value;
    ASSERT_FALSE(kit::writePropertyListFile(resources_ / "service" / "Configuration.plist", config));
  }

 private:
  std::filesystem::path resources_;
};

// The demo member's accountId, as signing in answers it.
std::string demoId(httplib::Client& client) {
  service::Settings defaults;
  defaults.loadConfiguration(kit::Bundle::mainBundle()->resourcePath());
  client.set_read_timeout(60, 0);
  auto login = client.Post("/user/login",
                           httplib::Params{{"account", defaults.demoAccount}, {"password", defaults.demoPassword}});
  if (!login) return {};
  return kit::stringValue(Value::parse(login->body, nullptr, false)["dataJson"]["accountId"]);
}

TEST_F(ServiceProgramTest, StopsCleanlyOnSIGTERMAndStartsAgainOnTheSameDataWithoutLoss) {
  const auto data = dataRoot() / "service";
  std::string me;
  const Value record{{"temperature", "36.9"}, {"temperatureUnit", "℃"}, {"createTime", "2015-03-08 21:00:00"}};
  {
    Program program(data, resources());
    auto lines = program.until("listening on");
    const int port = portIn(lines);
    ASSERT_GT(port, 0) << (lines.empty() ? "" : lines.back());
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.rfind("demo member: account ", 0) == 0; }),
              lines.end());
    // The console names the demo member's account, never its password.
    service::Settings defaults;
    defaults.loadConfiguration(kit::Bundle::mainBundle()->resourcePath());
    ASSERT_FALSE(defaults.demoPassword.empty());
    for (const auto& line : lines) EXPECT_EQ(line.find(defaults.demoPassword), std::string::npos) << line;
    httplib::Client client = kstest::loopbackClient(port);
    me = demoId(client);
    ASSERT_FALSE(me.empty());
    auto saved =
        client.Post("/health/record/save",
                    httplib::Params{{"accountId", me}, {"dataType", "tw"}, {"dataJson", kit::jsonText(record)}});
    ASSERT_TRUE(saved);
    ASSERT_EQ(Value::parse(saved->body)["result"], true) << saved->body;
    auto code = client.Post("/user/sms/code", httplib::Params{{"phone", "13912345678"}, {"type", "register"}});
    ASSERT_TRUE(code);
    auto sms = program.line();
    ASSERT_TRUE(sms);
    EXPECT_EQ(sms->rfind("SMS to 13912345678 (register): 验证码 ", 0), 0u) << *sms;
    program.terminate();
    EXPECT_EQ(program.until("stopped").back(), "stopped");
    EXPECT_EQ(program.wait(), 0);
  }
  Program again(data, resources());
  auto lines = again.until("listening on");
  const int port = portIn(lines);
  ASSERT_GT(port, 0);
  // Seeded once only.
  EXPECT_EQ(
      std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("demo member", 0) == 0; }),
      lines.end());
  httplib::Client client = kstest::loopbackClient(port);
  auto list = client.Post(
      "/health/record/list",
      httplib::Params{
          {"accountId", me},
          {"recordType", "history"},
          {"dataType", "tw"},
          {"queryJson", R"({"pageSize":20,"currentPage":1,"startTime":"2015-03-08","endTime":"2015-03-08"})"}});
  ASSERT_TRUE(list);
  const Value reply = Value::parse(list->body);
  ASSERT_EQ(reply["result"], true) << list->body;
  ASSERT_EQ(reply["dataJson"]["content"].size(), 1u);
  EXPECT_EQ(reply["dataJson"]["content"][0]["temperature"], "36.9");
  again.terminate();
  EXPECT_EQ(again.wait(), 0);
}

// Under a limit on address space that leaves the service room, member after
// member signs in as without one: the threads that hash keep what a hash
// needs, however the service's other threads took room meanwhile. With the
// configured rounds: a hash's many small allocations are what a starved
// thread pays for, each from the system.
TEST_F(ServiceProgramTest, SignsInMemberAfterMemberUnderAnAddressSpaceLimit) {
  // The address sanitizer's shadow memory takes more address space than any
  // limit leaves: a build with it runs the program of a build without it
  // where the test command names one (KS_PLAIN_SERVICE_PROGRAM).
  const char* path = KS_SERVICE_PROGRAM;
#if KS_SHADOW_MEMORY
  path = std::getenv("KS_PLAIN_SERVICE_PROGRAM");
  if (!path || !std::filesystem::exists(path)) GTEST_SKIP() << "no service program built without the sanitizer";
#endif
  configure({{"SMSCodesPerClientMinute", 20}});
  Program program(dataRoot() / "service", resources(), 600'000'000, path);
  auto lines = program.until("listening on");
  const int port = portIn(lines);
  ASSERT_GT(port, 0) << (lines.empty() ? "no output" : lines.back());
  httplib::Client client = kstest::loopbackClient(port);
  // A hash takes about a second at most on a busy machine; starved, it took
  // minutes.
  client.set_read_timeout(60, 0);
  std::vector<std::string> phones;
  for (int i = 0; i < 10; ++i) {
    const std::string phone = "1391234560" + std::to_string(i);
    auto sent = client.Post("/user/sms/code", httplib::Params{{"phone", phone}, {"type", "register"}});
    ASSERT_TRUE(sent);
    const Value code = Value::parse(sent->body, nullptr, false);
    ASSERT_EQ(code["result"], true) << sent->body;
    const std::string prefix = "SMS to " + phone + " (register): 验证码 ";
    std::optional<std::string> sms;
    while ((sms = program.line()) && sms->rfind(prefix, 0) != 0) {
    }
    ASSERT_TRUE(sms) << phone;
    const Value codeJson{{"authCodeId", code["dataJson"]["authCodeId"]}, {"authCode", sms->substr(prefix.size())}};
    auto registered =
        client.Post("/user/register", httplib::Params{{"phone", phone}, {"dataJson", kit::jsonText(codeJson)}});
    ASSERT_TRUE(registered) << phone << ": " << httplib::to_string(registered.error());
    ASSERT_EQ(Value::parse(registered->body, nullptr, false)["result"], true) << registered->body;
    phones.push_back(phone);
  }
  // The initial password is the number's last six digits.
  for (const auto& phone : phones) {
    auto login = client.Post("/user/login", httplib::Params{{"account", phone}, {"password", phone.substr(5)}});
    ASSERT_TRUE(login) << phone << ": " << httplib::to_string(login.error());
    const Value reply = Value::parse(login->body, nullptr, false);
    ASSERT_EQ(reply["result"], true) << login->body;
    EXPECT_FALSE(kit::stringValue(reply["dataJson"]["accountId"]).empty()) << login->body;
  }
  program.terminate();
  EXPECT_EQ(program.until("stopped").back(), "stopped");
  EXPECT_EQ(program.wait(), 0);
}

}  // namespace
