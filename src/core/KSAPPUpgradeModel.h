#pragma once
// The application's own version texts and the server's newest version (API 5).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/error.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

class KSAPPUpgradeModel : public kit::Object {
 public:
  using CompletionHandler = std::function<void(bool newerVersionExists, bool forced, const kit::OptError& error)>;

  static std::shared_ptr<KSAPPUpgradeModel> sharedInstance();

  // Read from the bundle on first use and kept for the run.
  const std::string& localShortVersion();
  const std::string& localBuildVersion();

  const std::string& downloadUrlText();
  const std::string& downloadUrl() { return downloadUrlText(); }
  std::optional<std::string> versionFromServer;
  std::optional<std::string> versionSummary;
  bool isForceUpgrade = false;

  // The server's version is newer than ours, comparing dot-separated numeric
  // components (1.10 is newer than 1.9; missing components count as 0).
  bool isNewerVersionExist();

  void setValuesForKeysWithDictionary(const kit::Value& dataJson);
  // "iphoneShop" for the App-Store build, otherwise "iphone".
  std::string buildType();
  void checkUpgradeInfoFromServerWithCompletionHandler(CompletionHandler handler);

 private:
  std::optional<std::string> shortVersion_, buildVersion_, downloadUrlText_;
};

// -1, 0 or 1 as `a` orders before, with or after `b` by numeric components.
int KSCompareVersionTexts(const std::string& a, const std::string& b);
