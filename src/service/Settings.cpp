/*
 * Fills the settings from the service's property list and renders the limits table as a Markdown
 * list; both expand KS_SERVICE_LIMITS, so a limit added to that table is read and listed with no
 * change here.
 */
#include "service/Settings.h"

#include "kit/foundation/property_list.h"

namespace service {

namespace {

void readText(const kit::Value& config, const char* key, std::string& into) {
  if (const kit::Value* v = kit::find(config, key); v && v->is_string()) into = v->get<std::string>();
}

template <typename N>
void readNumber(const kit::Value& config, const char* key, N& into) {
  // A negative number, a real or a quoted number leaves `into` as it was; 0 passes, so Port 0
  // still asks for any free port.
  if (const kit::Value* v = kit::find(config, key); v && v->is_number_integer() && v->get<int64_t>() >= 0)
    into = static_cast<N>(v->get<int64_t>());
}

}  // namespace

std::string limitList() {
  std::string out;
// Prints the table's built-in default, not what a configuration file has set.
#define KS_LIST_LIMIT(member, type, name, value, meaning) \
  out += std::string("- `") + name + "` (" + std::to_string(value) + "): " + meaning + "\n";
  KS_SERVICE_LIMITS(KS_LIST_LIMIT)
#undef KS_LIST_LIMIT
  return out;
}

// Keys found replace values already set, so single overrides must come after this call. The folder
// is kept even when reading fails.
bool Settings::loadConfiguration(const std::filesystem::path& resources, std::string* error) {
  resourcesFolder = resources;
  kit::OptError readError;
  kit::Value config = kit::readPropertyListFile(resources / "service" / "Configuration.plist", &readError);
  if (!config.is_object()) {
    if (error) *error = readError ? readError->failureReason : "the service configuration is not a dictionary";
    return false;
  }
  readText(config, "Host", host);
  readNumber(config, "Port", port);
  readNumber(config, "Threads", threads);
#define KS_READ_LIMIT(member, type, name, value, meaning) readNumber(config, name, member);
  KS_SERVICE_LIMITS(KS_READ_LIMIT)
#undef KS_READ_LIMIT
  readText(config, "OrgCode", orgCode);
  readText(config, "DemoAccount", demoAccount);
  readText(config, "DemoPassword", demoPassword);
  readText(config, "DemoName", demoName);
  readText(config, "NewestVersion", newestVersion);
  readText(config, "VersionSummary", versionSummary);
  if (const kit::Value* v = kit::find(config, "ForceUpgrade"); v && v->is_boolean()) forceUpgrade = v->get<bool>();
  return true;
}

}  // namespace service
