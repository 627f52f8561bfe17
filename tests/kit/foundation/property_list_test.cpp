#include "kit/foundation/property_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "kit_test.h"

namespace {

using kit::Value;

class PropertyListTest : public kstest::KitTest {};

const char* kXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>name</key><string>血压</string>
  <key>count</key><integer>-5</integer>
  <key>ratio</key><real>1.5</real>
  <key>on</key><true/>
  <key>list</key><array><integer>1</integer><string>two</string></array>
  <key>stamp</key><date>2015-03-08T02:00:00Z</date>
  <key>raw</key><data>AAEC/w==</data>
</dict>
</plist>)";

TEST_F(PropertyListTest, ReadsEveryKindFromXml) {
  kit::OptError error;
  Value v = kit::readPropertyList(kXml, &error);
  ASSERT_FALSE(error) << *error;
  EXPECT_EQ(v["name"], "血压");
  EXPECT_EQ(v["count"], -5);
  EXPECT_EQ(v["ratio"], 1.5);
  EXPECT_EQ(v["on"], true);
  EXPECT_EQ(v["list"], Value::parse(R"([1,"two"])"));
  EXPECT_EQ(v["stamp"], "2015-03-08T02:00:00Z");
  ASSERT_TRUE(v["raw"].is_binary());
  EXPECT_EQ(v["raw"].get_binary(), (Value::binary_t::container_type{0, 1, 2, 255}));
}

TEST_F(PropertyListTest, RoundTripsThroughXmlAndBinary) {
  Value v = kit::readPropertyList(kXml);
  for (auto format : {kit::PlistFormat::Xml, kit::PlistFormat::Binary}) {
    auto bytes = kit::propertyListBytes(v, format);
    ASSERT_TRUE(bytes);
    Value back = kit::readPropertyList(*bytes);
    EXPECT_EQ(back, v);
    EXPECT_EQ(back.begin().key(), "name");  // keys keep their order
  }
}

TEST_F(PropertyListTest, MalformedInputIsAnErrorAndReadsAsNull) {
  const std::string cases[] = {
      "",
      "not a plist",
      "<plist><dict><key>a</key><string>unterminated",
      "<plist><dict><string>b</string></dict></plist>",
      "bplist00\x01\x02\x03",
      std::string(kXml).substr(0, 200),
  };
  for (const auto& bytes : cases) {
    kit::OptError error;
    Value v = kit::readPropertyList(bytes, &error);
    EXPECT_TRUE(v.is_null()) << bytes;
    ASSERT_TRUE(error) << bytes;
    EXPECT_EQ(error->domain, kit::kCocoaErrorDomain);
    EXPECT_EQ(error->code, kit::kPropertyListReadCorruptError);
  }
}

TEST_F(PropertyListTest, NullHasNoPropertyListForm) {
  kit::OptError error;
  EXPECT_FALSE(kit::propertyListBytes(Value{{"a", {1, nullptr}}}, kit::PlistFormat::Xml, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kit::kPropertyListWriteInvalidError);
  EXPECT_NE(error->failureReason.find("\"a\""), std::string::npos);
}

TEST_F(PropertyListTest, WritesFilesOwnerOnly) {
  auto file = dataRoot() / "sub" / "x.plist";
  ASSERT_FALSE(kit::writePropertyListFile(file, Value{{"k", "v"}}));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(kit::readPropertyListFile(file), (Value{{"k", "v"}}));
}

TEST_F(PropertyListTest, MissingFileIsAnError) {
  kit::OptError error;
  EXPECT_TRUE(kit::readPropertyListFile(dataRoot() / "none.plist", &error).is_null());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kit::kFileReadNoSuchFileError);
}

TEST_F(PropertyListTest, DateTexts) {
  EXPECT_EQ(kit::plistDateText(1425780000), "2015-03-08T02:00:00Z");
  EXPECT_EQ(kit::secondsOfPlistDateText("2015-03-08T02:00:00Z"), 1425780000.0);
  EXPECT_FALSE(kit::secondsOfPlistDateText("2015-13-08T02:00:00Z"));
  EXPECT_FALSE(kit::secondsOfPlistDateText("yesterday"));
}

}  // namespace
