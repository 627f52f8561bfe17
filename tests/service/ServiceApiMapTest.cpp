// The API boundary named once: the map, the service's operations and the
// client agree on every API, and a service operation without a path in the
// map stops the service from starting instead of leaving its route unserved.
#include <gtest/gtest.h>

#include "api/Api.h"
#include "core/KSNetController.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/property_list.h"
#include "kit_test.h"
#include "service/Call.h"
#include "service/Service.h"
#include "service/service_test.h"

namespace {

using kit::Value;

// Numbers in the map that no client sends and the service does not serve.
bool unused(Api api) { return api == Api::Reserved || api == Api::Unassigned; }

Value bundledMap() {
  return kit::readPropertyListFile(kit::Bundle::mainBundle()->pathForResource("NetConnectionAPI_Map", "plist"));
}

class ServiceApiMapTest : public kstest::KitTest {};

TEST_F(ServiceApiMapTest, EveryMapEntryHasAServiceOperationAndEveryApiAPath) {
  const Value map = bundledMap();
  ASSERT_TRUE(map.is_array());
  ASSERT_EQ(map.size(), static_cast<size_t>(kApiCount));
  const service::Operations operations = service::allOperations();
  for (int number = 0; number < kApiCount; ++number) {
    const Api api = static_cast<Api>(number);
    EXPECT_EQ(operations.count(api), unused(api) ? 0u : 1u) << "API " << number;
    // What the client posts for this name reaches a path of the map.
    EXPECT_EQ(KSNetController::sharedInstance()->fetchTotalURLPathWithAPIType(api, ""),
              "/" + kit::stringValue(map[static_cast<size_t>(number)]["url"]))
        << "API " << number;
    EXPECT_FALSE(kit::stringValue(map[static_cast<size_t>(number)]["url"]).empty()) << "API " << number;
  }
  for (const auto& [api, operation] : operations)
    EXPECT_LT(apiNumber(api), kApiCount) << "an operation beyond the map: API " << apiNumber(api);
}

// A member reads the map's text for a refusal: a code an API answers with
// and its entry lacks would show "未知错误类型".
TEST_F(ServiceApiMapTest, EveryCodeAnApiAnswersWithHasATextInItsMapEntry) {
  const Value map = bundledMap();
  ASSERT_TRUE(map.is_array());
  for (const auto& [api, operation] : service::allOperations())
    for (std::string_view code : service::code::answersOf(api)) {
      const Value* text = kit::find(map[static_cast<size_t>(apiNumber(api))]["errorCode"], std::string(code));
      EXPECT_TRUE(text && text->is_string() && !text->get<std::string>().empty())
          << "API " << apiNumber(api) << " answers " << code << " without a text";
      EXPECT_NE(KSNetController::sharedInstance()->fetchLocalizedDescriptionWithErrorCode(std::string(code), api),
                "未知错误类型")
          << "API " << apiNumber(api) << " code " << code;
    }
  // Too many wrong passwords says so.
  EXPECT_EQ(KSNetController::sharedInstance()->fetchLocalizedDescriptionWithErrorCode(
                service::code::kTooManyWrongPasswords, Api::Login),
            "密码错误次数过多，请稍后再试");
}

TEST_F(ServiceApiMapTest, AnOperationWithoutAPathInTheMapStopsTheServiceFromStarting) {
  namespace fs = std::filesystem;
  Value map = bundledMap();
  ASSERT_TRUE(map.is_array());
  map[static_cast<size_t>(apiNumber(Api::Login))].erase("url");
  const fs::path resources = dataRoot() / "resources";
  fs::create_directories(resources);
  ASSERT_FALSE(kit::writePropertyListFile(resources / "NetConnectionAPI_Map.plist", map));

  kstest::ServiceHarness harness(dataRoot() / "data");
  harness.settings.resourcesFolder = resources;
  service::Service service(harness.settings);
  std::string error;
  EXPECT_FALSE(service.start(&error));
  EXPECT_FALSE(service.isRunning());
  EXPECT_NE(error.find("API 2 has an operation but no path"), std::string::npos) << error;
}

}  // namespace
