// The service's limits stand in one table: the settings take each by its
// name from the configuration file, and the README lists each with its
// default and meaning as the table has it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kit/foundation/property_list.h"
#include "kit_test.h"
#include "service/Limits.h"
#include "service/Settings.h"

namespace {

class ServiceLimitsTest : public kstest::KitTest {};

TEST_F(ServiceLimitsTest, TheReadmeListsEveryLimitAsTheTableHasIt) {
  std::ifstream in(KS_README);
  ASSERT_TRUE(in) << KS_README;
  std::stringstream text;
  text << in.rdbuf();
  const std::string list = service::limitList();
  EXPECT_NE(text.str().find(list), std::string::npos) << "the README's list of limits should read:\n" << list;
}

TEST_F(ServiceLimitsTest, TheConfigurationSetsEveryLimitByItsName) {
  const auto resources = dataRoot() / "resources";
  std::filesystem::create_directories(resources / "service");
  kit::Value config = kit::Value::object();
  int64_t n = 1000;
#define KS_CONFIGURE(member, type, name, value, meaning) config[name] = n++;
  KS_SERVICE_LIMITS(KS_CONFIGURE)
#undef KS_CONFIGURE
  ASSERT_FALSE(kit::writePropertyListFile(resources / "service" / "Configuration.plist", config));
  service::Settings settings;
  ASSERT_TRUE(settings.loadConfiguration(resources));
  n = 1000;
#define KS_EXPECT(member, type, name, value, meaning) EXPECT_EQ(static_cast<int64_t>(settings.member), n++) << name;
  KS_SERVICE_LIMITS(KS_EXPECT)
#undef KS_EXPECT
}

}  // namespace
