/*
 * Asks the server for the newest version and decides whether it is ahead of the running
 * application. The check posts the build type and the local short version, stores the reply's
 * fields in the model, then gives the caller's handler the comparison and the force flag.
 * isNewerVersionExist therefore answers from what is stored and is false while no server version
 * is known.
 */
#include "core/KSAPPUpgradeModel.h"

#include "core/KSAppConfiguration.h"
#include "core/KSNetController.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/shared.h"
#include "kit/net/form.h"

namespace {

std::vector<int64_t> components(const std::string& v) {
  std::vector<int64_t> out;
  size_t start = 0;
  // The text after the last dot is a component too, so even a text without dots yields one entry.
  for (;;) {
    size_t dot = v.find('.', start);
    out.push_back(kit::integerOfText(v.substr(start, dot == std::string::npos ? std::string::npos : dot - start)));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return out;
}

}  // namespace

// The shorter list is padded with zeros, so "1.2" and "1.2.0" compare equal. The first differing
// component decides: "1.9" against "1.10" compares 9 with 10 and gives -1.
int KSCompareVersionTexts(const std::string& a, const std::string& b) {
  auto x = components(a), y = components(b);
  const size_t n = std::max(x.size(), y.size());
  x.resize(n, 0);
  y.resize(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

std::shared_ptr<KSAPPUpgradeModel> KSAPPUpgradeModel::sharedInstance() {
  return kit::SharedInstance<KSAPPUpgradeModel>::get();
}

const std::string& KSAPPUpgradeModel::localShortVersion() {
  if (!shortVersion_) shortVersion_ = kit::Bundle::mainBundle()->shortVersion();
  return *shortVersion_;
}

const std::string& KSAPPUpgradeModel::localBuildVersion() {
  if (!buildVersion_) buildVersion_ = kit::Bundle::mainBundle()->buildVersion();
  return *buildVersion_;
}

const std::string& KSAPPUpgradeModel::downloadUrlText() {
  if (!downloadUrlText_)
    downloadUrlText_ = KSNetController::sharedInstance()->host() +
                       "/ios/download/new?version=" + kit::percentEscape(localShortVersion()) + "&type=iphone";
  return *downloadUrlText_;
}

bool KSAPPUpgradeModel::isNewerVersionExist() {
  if (!versionFromServer || versionFromServer->empty()) return false;
  return KSCompareVersionTexts(localShortVersion(), *versionFromServer) < 0;
}

void KSAPPUpgradeModel::setValuesForKeysWithDictionary(const kit::Value& d) {
  // A missing key and a null both become nullopt, so a reply without a version clears one stored
  // earlier.
  auto text = [&](const char* key) -> std::optional<std::string> {
    const kit::Value* v = kit::find(d, key);
    if (!v || v->is_null()) return std::nullopt;
    return kit::stringValue(*v);
  };
  versionSummary = text("summary");
  versionFromServer = text("version");
  const kit::Value* force = kit::find(d, "force");
  isForceUpgrade = force && kit::boolValue(*force);
}

std::string KSAPPUpgradeModel::buildType() {
  // An unset store identifier reads as empty and must never count as a match, hence the test
  // before the comparison.
  const std::string store = KSAppConfiguration::appStoreBundleIdentifier();
  return !store.empty() && kit::Bundle::mainBundle()->bundleIdentifier() == store ? "iphoneShop" : "iphone";
}

void KSAPPUpgradeModel::checkUpgradeInfoFromServerWithCompletionHandler(CompletionHandler handler) {
  kit::Value fields = {{"type", buildType()}, {"version", localShortVersion()}};
  // Held weakly, so a pending request does not keep the model alive. An error reaches the handler
  // even when the model is gone.
  std::weak_ptr<KSAPPUpgradeModel> weak = weakAs<KSAPPUpgradeModel>();
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::NewestVersion, fields, [weak, handler](const kit::Value& reply, const kit::OptError& error) {
        auto self = weak.lock();
        if (error) {
          if (handler) handler(false, false, error);
          return;
        }
        if (!self) return;
        self->setValuesForKeysWithDictionary(kit::objectForKey(reply, "dataJson"));
        if (handler) handler(self->isNewerVersionExist(), self->isForceUpgrade, std::nullopt);
      });
}
