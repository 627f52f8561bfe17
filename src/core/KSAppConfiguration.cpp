/*
 * Looks settings up in the bundled property list, which is read anew for each lookup. The two
 * hosts can be overridden for the run; an empty override means none is set. Each setter also
 * registers, once, a shared reset that clears its override.
 */
#include "core/KSAppConfiguration.h"

#include <cmath>
#include <mutex>

#include "kit/foundation/bundle.h"
#include "kit/foundation/property_list.h"
#include "kit/foundation/shared.h"

namespace KSAppConfiguration {

namespace {
std::string& hostOverride() {
  static std::string host;
  return host;
}
std::string& staticHostOverride() {
  static std::string host;
  return host;
}
}  // namespace

namespace {
kit::Value configuration() {
  auto bundle = kit::Bundle::mainBundle();
  return kit::readPropertyListFile(bundle->pathForResource("KSConfiguration", "plist"));
}
}  // namespace

std::string setting(const std::string& key) {
  kit::Value config = configuration();
  const kit::Value* v = kit::find(config, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

double launchVersionCheckSeconds() {
  constexpr double kDefault = 5;
  kit::Value config = configuration();
  const kit::Value* v = kit::find(config, "KSLaunchVersionCheckSeconds");
  if (!v || !v->is_number()) return kDefault;
  const double seconds = v->get<double>();
  // NaN fails the comparison with 0, while infinity passes it and is caught by isfinite.
  return seconds > 0 && std::isfinite(seconds) ? seconds : kDefault;
}

std::string serviceHost() { return hostOverride().empty() ? setting("KSServiceHost") : hostOverride(); }
void setServiceHost(std::string host) {
  static std::once_flag registered;
  // Registered once however often the host is set; otherwise each call would add another reset
  // block.
  std::call_once(registered, [] { kit::registerSharedReset([] { hostOverride().clear(); }); });
  hostOverride() = std::move(host);
}
// The static override wins, then the service host override, and the bundled setting comes last.
std::string staticWebHost() {
  if (!staticHostOverride().empty()) return staticHostOverride();
  // A run against another service host reads its static files there too.
  return hostOverride().empty() ? setting("KSStaticWebHost") : hostOverride();
}
void setStaticWebHost(std::string host) {
  static std::once_flag registered;
  std::call_once(registered, [] { kit::registerSharedReset([] { staticHostOverride().clear(); }); });
  staticHostOverride() = std::move(host);
}
std::string reachabilityHost() { return setting("KSReachabilityHost"); }
std::string appStoreBundleIdentifier() { return setting("KSAppStoreBundleIdentifier"); }
// No separator is added, so the slash between host and path must come from the settings.
std::string shopPageAddress() { return serviceHost() + setting("KSShopPagePath"); }

}  // namespace KSAppConfiguration
