#pragma once
// What the local service is told at start: where it listens, where its data
// and resources live, its limits, and the demo member it seeds. The limits
// default to their table (Limits.h), the rest to the service's configuration
// file (resources/service/Configuration.plist), which may also set any limit;
// the program's options and tests override single values.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "service/Limits.h"

namespace service {

struct Settings {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: any free port, reported by Service::port()
  int threads = 8;
  // The limits (Limits.h), each at its default.
#define KS_SETTINGS_MEMBER(member, type, name, value, meaning) type member = value;
  KS_SERVICE_LIMITS(KS_SETTINGS_MEMBER)
#undef KS_SETTINGS_MEMBER

  std::filesystem::path dataRoot;         // holds the database and uploaded pictures
  std::filesystem::path resourcesFolder;  // the application's resources/ (API map, service files)

  std::string orgCode = "KESTOVA";
  std::string demoAccount;
  std::string demoPassword;
  std::string demoName;

  std::string newestVersion;
  std::string versionSummary;
  bool forceUpgrade = false;

  // The service's clock (seconds since the epoch); tests fix it.
  std::function<std::time_t()> now = [] { return std::time(nullptr); };
  // Where SMS codes go: the console stands in for the SMS gateway.
  std::function<void(const std::string& phone, const std::string& kind, const std::string& code)> smsGateway;
  // One line per notable event (start, seed, refused request); never a password.
  std::function<void(const std::string& line)> log;

  // The defaults of the configuration file under `resources`; unreadable
  // values keep the built-in ones. Returns false when the file is unreadable.
  bool loadConfiguration(const std::filesystem::path& resources, std::string* error = nullptr);
};

}  // namespace service
