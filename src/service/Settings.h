#pragma once
// What the local service is told at start: where it listens, where its data
// and resources live, its limits, and the demo member it seeds. Defaults come
// from the service's configuration file (resources/service/Configuration.plist);
// the program's options and tests override single values.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

namespace service {

struct Settings {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: any free port, reported by Service::port()
  int threads = 8;
  size_t maxBodyBytes = 8 * 1024 * 1024;
  size_t bodyBudgetBytes = 128 * 1024 * 1024;  // bodies being received on all connections together
  size_t maxFields = 256;
  size_t maxConnections = 10000;  // open at once, idle ones included (within the descriptor limit)
  size_t maxHeadBytes = 16384;    // a request's line and headers together
  size_t maxHeaderLines = 64;
  size_t maxPageBytes = 8 * 1024 * 1024;  // the records of one history reply (at least one record)

  std::filesystem::path dataRoot;         // holds the database and uploaded pictures
  std::filesystem::path resourcesFolder;  // the application's resources/ (API map, service files)

  std::string orgCode = "KESTOVA";
  std::string demoAccount;
  std::string demoPassword;
  std::string demoName;
  int passwordIterations = 600000;         // PBKDF2-HMAC-SHA256 rounds for new hashes
  size_t passwordHashers = 4;              // hashes worked out at once; more sign-ins wait their turn
  size_t passwordQueue = 16;               // password checks waiting, in turn across client addresses
  int wrongPasswordsPerAccountClient = 5;  // a minute, before one address's checks of an account are refused
  int wrongPasswordsPerClient = 20;        // a minute, before one address's checks are refused
  int wrongPasswordsPerAccount = 10;       // a minute, past which each wrong one holds its address back a while
  int smsCodeLifetime = 600;               // seconds a code stays usable
  int smsResendInterval = 60;              // seconds between two codes for one number and kind
  int smsCodeAttempts = 5;                 // wrong entries of a code before it is void
  int smsCodesPerNumberHourly = 5;         // codes one number is sent in an hour
  int smsCodesPerClientMinute = 5;         // codes one client address has sent in a minute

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
