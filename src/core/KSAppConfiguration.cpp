#include "core/KSAppConfiguration.h"

#include "kit/foundation/bundle.h"
#include "kit/foundation/property_list.h"

namespace KSAppConfiguration {

namespace {
std::string setting(const char* key) {
  auto bundle = kit::Bundle::mainBundle();
  kit::Value config = kit::readPropertyListFile(bundle->pathForResource("KSConfiguration", "plist"));
  const kit::Value* v = kit::find(config, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}
}  // namespace

std::string serviceHost() { return setting("KSServiceHost"); }
std::string reachabilityHost() { return setting("KSReachabilityHost"); }
std::string appStoreBundleIdentifier() { return setting("KSAppStoreBundleIdentifier"); }

}  // namespace KSAppConfiguration
