#include "kit/foundation/property_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "kit/foundation/paths.h"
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
  EXPECT_EQ(static_cast<const Value::binary_t::container_type&>(v["raw"].get_binary()),
            (Value::binary_t::container_type{0, 1, 2, 255}));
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

// A large dictionary keeps the order of its keys, read from either form.
TEST_F(PropertyListTest, ALargeDictionaryKeepsItsKeysInOrder) {
  Value v = Value::object();
  for (int i = 0; i < 3000; ++i) v["k" + std::to_string((i * 7919) % 3000)] = i;
  for (auto format : {kit::PlistFormat::Xml, kit::PlistFormat::Binary}) {
    auto bytes = kit::propertyListBytes(v, format);
    ASSERT_TRUE(bytes);
    const Value back = kit::readPropertyList(*bytes);
    EXPECT_EQ(back, v);
    std::vector<std::string> written, read;
    for (const auto& member : v.items()) written.push_back(member.key());
    for (const auto& member : back.items()) read.push_back(member.key());
    EXPECT_EQ(read, written);
  }
}

TEST_F(PropertyListTest, ZerosKeepTheirSignInBothForms) {
  // Negative zeros among other reals, in a dictionary, an array and a key
  // and a text that spell "<real>".
  Value v = Value::parse(R"({"<real>": "<real>0.0</real>", "a": -0.0, "b": [0.0, -0.0, 1.5, -0.0], "c": 0.0})");
  for (auto format : {kit::PlistFormat::Xml, kit::PlistFormat::Binary}) {
    auto bytes = kit::propertyListBytes(v, format);
    ASSERT_TRUE(bytes);
    Value back = kit::readPropertyList(*bytes);
    EXPECT_EQ(kit::jsonText(back), kit::jsonText(v)) << int(format);
    EXPECT_TRUE(std::signbit(back["a"].get<double>())) << int(format);
    EXPECT_FALSE(std::signbit(back["b"][0].get<double>())) << int(format);
    EXPECT_TRUE(std::signbit(back["b"][3].get<double>())) << int(format);
    EXPECT_FALSE(std::signbit(back["c"].get<double>())) << int(format);
  }
}

// A binary list {key: "v"} whose key the offset table places inside the
// header ("ist00..."): a UTF-16 text that runs on to a zero unit.
const std::string kKeyInHeader(
    "bplist00\xd1\x01\x02\x51\x76\x41\x41\x41\x41\x41\x41\x41\x00\x00\x08\x03\x0b\x00\x00\x00\x00"
    "\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x16",
    57);

TEST_F(PropertyListTest, MalformedInputIsAnErrorAndReadsAsNull) {
  std::string keyAtStart = kKeyInHeader;  // "plis": no NUL, still no object
  keyAtStart[keyAtStart.size() - 34] = '\0';
  const std::string cases[] = {
      "",
      "not a plist",
      "<plist><dict><key>a</key><string>unterminated",
      "<plist><dict><string>b</string></dict></plist>",
      "bplist00\x01\x02\x03",
      std::string(kXml).substr(0, 200),
      kKeyInHeader,
      keyAtStart,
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

// Binary lists whose UTF-16 texts hold a NUL: {"k": "é\0b"}, {"é\0k": "v"}, ["é\0b"].
const std::string kNulText(
    "bplist00\xd1\x01\x02\x51\x6b\x63\x00\xe9\x00\x00\x00\x62\x08\x0b\x0d\x00\x00\x00\x00\x00"
    "\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x14",
    55);
const std::string kNulKey(
    "bplist00\xd1\x01\x02\x63\x00\xe9\x00\x00\x00\x6b\x51\x76\x08\x0b\x12\x00\x00\x00\x00\x00"
    "\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x14",
    55);
const std::string kNulItem(
    "bplist00\xa1\x01\x63\x00\xe9\x00\x00\x00\x62\x08\x0a\x00\x00\x00\x00\x00\x00\x01\x01"
    "\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x11",
    51);

TEST_F(PropertyListTest, TextsHoldingANulAreRefusedNotCut) {
  const std::string xml =
      R"(<?xml version="1.0"?><plist version="1.0"><dict><key>k</key><string>ab</string></dict></plist>)";
  std::string xmlNulText = xml, xmlNulKey = xml, asciiNul = kNulText;
  xmlNulText[xml.find("ab") + 1] = '\0';
  xmlNulKey[xml.find("k<") + 1] = '\0';
  asciiNul.replace(asciiNul.find("\x51\x6b"), 2, std::string("\x51\x00", 2));  // key "\0"
  for (const std::string& bytes : {kNulText, kNulKey, kNulItem, xmlNulText, xmlNulKey, asciiNul}) {
    kit::OptError error;
    EXPECT_TRUE(kit::readPropertyList(bytes, &error).is_null());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, kit::kPropertyListReadCorruptError);
    EXPECT_NE(error->failureReason.find("NUL"), std::string::npos) << error->failureReason;
  }
  for (const Value& v : {Value{{"k", std::string("a\0b", 3)}}, Value{{std::string("k\0x", 3), "v"}},
                         Value::array({std::string("\0", 1)})}) {
    for (auto format : {kit::PlistFormat::Xml, kit::PlistFormat::Binary}) {
      kit::OptError error;
      EXPECT_FALSE(kit::propertyListBytes(v, format, &error));
      ASSERT_TRUE(error);
      EXPECT_EQ(error->code, kit::kPropertyListWriteInvalidError);
    }
  }
  kit::OptError error;
  EXPECT_FALSE(kit::propertyListBytes(Value{{"k", "\xff"}}, kit::PlistFormat::Xml, &error));
  EXPECT_NE(error->failureReason.find("UTF-8"), std::string::npos);
}

TEST_F(PropertyListTest, FilesAboveTheSizeLimitAreRefused) {
  auto file = dataRoot() / "big.plist";
  ASSERT_FALSE(kit::writePropertyListFile(file, Value{{"k", "v"}}));
  std::filesystem::resize_file(file, kit::paths::kMaximumDataFileBytes + 1);  // sparse: cheap
  kit::OptError error;
  EXPECT_TRUE(kit::readPropertyListFile(file, &error).is_null());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kit::kFileReadTooLargeError);
  EXPECT_TRUE(kit::readPropertyListFile(dataRoot(), &error).is_null());  // a folder
  EXPECT_EQ(error->code, kit::kFileReadUnknownError);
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
