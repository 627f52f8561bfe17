/*
 * Checks that defaults written through the shared instance reach the preferences file and are read
 * back by a new one. Setters hand back an error that is false on success, while a failure to read
 * the file is kept in lastError. Each check of what was stored goes through reopened(), since the
 * instance that did the writing could answer from memory.
 */
#include "kit/foundation/user_defaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "kit/foundation/paths.h"
#include "kit/foundation/property_list.h"
#include "kit/foundation/shared.h"
#include "kit_test.h"

namespace {

using kit::UserDefaults;
using kit::Value;

class UserDefaultsTest : public kstest::KitTest {
 protected:
  // A fresh instance reads the file again, as a new run of the app would.
  std::shared_ptr<UserDefaults> reopened() {
    // The reset must come first: standardUserDefaults would otherwise hand back the instance
    // already in use, and nothing would be read from disk.
    kit::SharedInstance<UserDefaults>::reset();
    return UserDefaults::standardUserDefaults();
  }
};

TEST_F(UserDefaultsTest, ValuesPersistAcrossRuns) {
  auto defaults = UserDefaults::standardUserDefaults();
  EXPECT_FALSE(defaults->setBool(true, "LoadForFirstTimeForVersion1.2.0"));
  EXPECT_FALSE(defaults->setObject("13800138000", "lastAccount"));
  EXPECT_FALSE(defaults->setInteger(42, "count"));
  EXPECT_FALSE(defaults->setObject(Value{{"0", true}, {"6", false}}, "dataInput"));

  auto again = reopened();
  // The old instance is still held here, so the new one cannot have taken over its address and the
  // comparison is sound.
  EXPECT_NE(again, defaults);
  EXPECT_TRUE(again->boolForKey("LoadForFirstTimeForVersion1.2.0"));
  EXPECT_EQ(again->stringForKey("lastAccount"), "13800138000");
  EXPECT_EQ(again->integerForKey("count"), 42);
  EXPECT_EQ(again->objectForKey("dataInput"), (Value{{"0", true}, {"6", false}}));
  EXPECT_FALSE(again->lastError());

  struct stat st {};
  ASSERT_EQ(::stat(kit::paths::preferencesFile().c_str(), &st), 0);
  // Only the owner may read or write the file, whatever else its mode could have granted.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(UserDefaultsTest, UnsetKeysReadAsNothing) {
  auto defaults = UserDefaults::standardUserDefaults();
  EXPECT_TRUE(defaults->objectForKey("none").is_null());
  EXPECT_EQ(defaults->stringForKey("none"), "");
  EXPECT_EQ(defaults->integerForKey("none"), 0);
  EXPECT_FALSE(defaults->boolForKey("none"));
}

TEST_F(UserDefaultsTest, RemovingAndSettingNullForgetTheKey) {
  auto defaults = UserDefaults::standardUserDefaults();
  defaults->setObject("x", "a");
  defaults->setObject("y", "b");
  defaults->removeObjectForKey("a");
  defaults->setObject(nullptr, "b");
  // An empty dictionary, not one with null members, is what both ways of forgetting leave on disk.
  EXPECT_EQ(reopened()->dictionaryRepresentation(), Value::object());
}

TEST_F(UserDefaultsTest, ValueHoldingNullIsRefusedAndChangesNothing) {
  auto defaults = UserDefaults::standardUserDefaults();
  defaults->setObject("kept", "k");
  auto error = defaults->setObject(Value{{"a", nullptr}}, "k");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kit::kPropertyListWriteInvalidError);
  // The refusal comes before the old value is touched, in memory here and in the file on the next
  // line.
  EXPECT_EQ(defaults->stringForKey("k"), "kept");
  EXPECT_EQ(reopened()->stringForKey("k"), "kept");
}

TEST_F(UserDefaultsTest, TextsHoldingANulAreRefusedNotCut) {
  auto defaults = UserDefaults::standardUserDefaults();
  // The explicit lengths keep the NUL in each string; built from a bare literal, it would end
  // there. The rows put it in a value, inside a list and in a key.
  defaults->setObject("kept", "k");
  for (const auto& [value, key] : {std::pair<Value, std::string>{std::string("a\0b", 3), "k"},
                                   {Value::array({std::string("\0", 1)}), "k"},
                                   {"v", std::string("k\0", 2)}}) {
    auto error = defaults->setObject(value, key);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, kit::kPropertyListWriteInvalidError);
  }
  // Had the key "k\0" been cut to "k", its "v" would have replaced "kept".
  EXPECT_EQ(reopened()->dictionaryRepresentation(), (Value{{"k", "kept"}}));
}

TEST_F(UserDefaultsTest, MalformedFileIsReportedReadAsEmptyAndKept) {
  const auto file = kit::paths::preferencesFile();
  // A binary list whose UTF-16 text holds a NUL: {"k": "é\0b"}.
  const std::string nulText(
      "bplist00\xd1\x01\x02\x51\x6b\x63\x00\xe9\x00\x00\x00\x62\x08\x0b\x0d\x00\x00\x00\x00\x00"
      "\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x14",
      55);
  // The junk is an XML list cut short, bytes of no list format, a well-formed list whose root is
  // an array instead of a dictionary, and the binary list above.
  for (const std::string& junk :
       {std::string("<plist><dict><key>a</key>"), std::string("\x00\x01garbage", 9),
        std::string(R"(<plist version="1.0"><array><string>x</string></array></plist>)"), nulText}) {
    { std::ofstream(file, std::ios::binary | std::ios::trunc) << junk; }
    // The block above has closed its stream, so the junk is fully written before the file is read.
    auto defaults = reopened();
    ASSERT_TRUE(defaults->lastError()) << junk;
    EXPECT_EQ(defaults->lastError()->code, kit::kPropertyListReadCorruptError);
    EXPECT_EQ(defaults->dictionaryRepresentation(), Value::object());

    auto aside = file;
    aside += ".unreadable";
    std::ifstream kept(aside, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(kept)), {});
    // The unreadable bytes are set aside unchanged, so the write that follows cannot destroy them.
    EXPECT_EQ(content, junk);

    // Later writes work and start from empty.
    EXPECT_FALSE(defaults->setObject("v", "k"));
    EXPECT_EQ(reopened()->dictionaryRepresentation(), (Value{{"k", "v"}}));
    std::filesystem::remove(aside);
  }
}

}  // namespace
