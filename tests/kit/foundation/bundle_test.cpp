#include "kit/foundation/bundle.h"

#include <gtest/gtest.h>

#include <fstream>

#include "kit/foundation/app_locale.h"
#include "kit/foundation/calendar.h"
#include "kit/foundation/date_formatter.h"
#include "kit_test.h"

namespace {

class BundleTest : public kstest::KitTest {};

TEST_F(BundleTest, MainBundleReadsTheInfoValues) {
  auto bundle = kit::Bundle::mainBundle();
  ASSERT_FALSE(bundle->infoError()) << *bundle->infoError();
  EXPECT_FALSE(bundle->shortVersion().empty());
  EXPECT_FALSE(bundle->buildVersion().empty());
  EXPECT_EQ(bundle->bundleIdentifier(), "com.kestova.health");
  EXPECT_EQ(bundle->pathForResource("Info", "plist"), bundle->resourcePath() / "Info.plist");
  EXPECT_EQ(bundle->pathForResource("Info.plist"), bundle->resourcePath() / "Info.plist");
}

TEST_F(BundleTest, ResourcesOutsideTheFolderAreNotFound) {
  auto bundle = kit::Bundle::mainBundle();
  EXPECT_TRUE(bundle->pathForResource("missing", "png").empty());
  EXPECT_TRUE(bundle->pathForResource("../CMakeLists", "txt").empty());
  EXPECT_TRUE(bundle->pathForResource("/etc/passwd").empty());
}

TEST_F(BundleTest, UnreadableInfoIsAnErrorAndEmpty) {
  auto folder = dataRoot() / "res";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "Info.plist") << "<plist><dict><key>CFBundleVersion";
  kit::Bundle bundle(folder);
  ASSERT_TRUE(bundle.infoError());
  EXPECT_EQ(bundle.infoDictionary(), kit::Value::object());
  EXPECT_EQ(bundle.shortVersion(), "");

  kit::Bundle none(dataRoot() / "nowhere");
  EXPECT_TRUE(none.infoError());
}

// The C locale of a test run or a bare desktop still gives the application's
// own names of months and weekdays.
TEST_F(BundleTest, DatesSpeakTheDevelopmentRegionWhateverTheEnvironment) {
  EXPECT_EQ(kit::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleDevelopmentRegion"), "zh_CN");
  const std::string saved = kit::Calendar::systemLocaleIdentifier();
  kit::Calendar::setSystemLocale("en_US_POSIX");
  kit::useApplicationLocale();
  EXPECT_EQ(kit::Calendar::systemLocaleIdentifier(), "zh_CN");
  const kit::Date sunday(kstest::kDefaultStart);  // 2015-03-08
  EXPECT_EQ(kit::DateFormatter("yyyy MMMM").stringFromDate(sunday), "2015 三月");
  EXPECT_EQ(kit::DateFormatter("ccc").stringFromDate(sunday), "周日");
  kit::Calendar::setSystemLocale(saved);
}

}  // namespace
