/*
 * Drives KSBodyStatusCheckAccessory against a simulated scale, from connecting through the user
 * command to the decoded result. Tests that need a link call connect first; fetch then sends the
 * profile with a block that appends to answers, and take empties that list so each check sees only
 * what has arrived since. The block stays in place after its first answer, so several tests push
 * further result frames with sendResult without a second fetch. Settling between steps lets
 * pending Bluetooth work finish before anything is checked.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <utility>
#include <vector>

#include "accessory_test.h"
#include "instruments/KSBodyStatusCheckAccessory.h"
#include "support/instruments/body_scale_simulator.h"

namespace {

using kstest::BodyScaleSimulator;

// One call of the result block. Both parts are kept because a failed write delivers a null result
// with an error, and a good frame a result without one.
struct Answer {
  kit::Value result;
  kit::OptError error;
};

class BodyScaleTest : public kstest::AccessoryTest<KSBodyStatusCheckAccessory> {
 protected:
  void connect(BodyScaleSimulator& scale) {
    accessory->startDiscoveringServices(std::vector<std::string>{"FFF0"},
                                        [](const kit::OptError& error) { EXPECT_FALSE(error); });
    settle();
    ASSERT_TRUE(scale.peripheral()->isConnected());
    // Being connected is not enough: a test may send result frames only once notifications on FFF4
    // are on.
    ASSERT_TRUE(scale.peripheral()->isNotifying(kit::BLEUUID(0xFFF4)));
  }
  // The check screen's profile for a member of 170 cm.
  void fetch() {
    // The arguments are gender 1, group 3, level 2, height 170, age 25 and a final 1, which ends
    // up just before the check byte of the command.
    accessory->fetchResultWithGender(
        1, 3, 2, 170, 25, 1,
        [this](const kit::Value& result, const kit::OptError& error, const std::shared_ptr<kit::BLEPeripheral>&) {
          // The same mutex guards take, so an answer arriving on another thread cannot race with
          // the list being emptied.
          std::lock_guard lock(mutex);
          answers.push_back({result, error});
        });
    settle();
  }
  std::vector<Answer> take() {
    std::lock_guard lock(mutex);
    return std::exchange(answers, {});
  }
  std::mutex mutex;
  std::vector<Answer> answers;
};

TEST_F(BodyScaleTest, TheUserCommandIsAnsweredWithTheWholeResult) {
  BodyScaleSimulator scale(sharedBackend());
  connect(scale);
  fetch();
  const auto writes = scale.peripheral()->writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].characteristic, kit::BLEUUID(0xFFF1));
  EXPECT_EQ(writes[0].type, kit::BLEWriteType::withResponse);
  // After the 0xFE lead byte come group 3, gender 1, level 2, height 0xAA (170), age 0x19 (25) and
  // 1, so group and gender swap places against the call. The last byte is the XOR of the six
  // between: 03^01^02^AA^19^01 = B2.
  EXPECT_EQ(writes[0].value, (kit::Bytes{0xFE, 0x03, 0x01, 0x02, 0xAA, 0x19, 0x01, 0xB2}));
  auto answers = take();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].error);
  const kit::Value expected = {{kDeviceTypeKey, "206"},
                               {kSportLevelKey, "2"},
                               {kUserGroupNumberKey, "3"},
                               {kGenderKey, "1"},
                               {kAgekey, "25"},
                               {kStatureKey, "170"},
                               {kWeightKey, "65.2"},
                               {kWeightPrecisionKey, "0.1"},
                               {kFatKey, "30.000"},
                               {kBoneKey, "3.000"},
                               {kMuscleKey, "45.200"},
                               {kVisceraFatKey, "7"},
                               {kWaterContentKey, "55.100"},
                               {kCaloryKey, "1530"}};
  EXPECT_EQ(answers[0].result.dump(), expected.dump());  // keys in their order, all texts
  // The result must also stay readable from the accessory after the block has run.
  EXPECT_EQ(accessory->measureResultDict(), expected);
}

TEST_F(BodyScaleTest, TheDeviceTypeSetsTheWeightPrecision) {
  // The raw weight counts steps of the precision: 0x028C is 652, or 65.2 at 0.1, and 0x1978 is
  // 6520, the same weight at 0.01. Type 0xC0 has no known precision, so its weight becomes "0" and
  // its precision empty.
  struct Case {
    uint8_t type;
    uint16_t raw;
    const char* weight;
    const char* precision;
  } cases[] = {{0xCE, 0x028C, "65.2", "0.1"}, {0xCF, 0x028C, "65.2", "0.1"}, {0xCB, 0x1978, "65.2", "0.01"},
               {0xCA, 0x0041, "65", "1"},     {0xC0, 0x028C, "0", ""},       {0xCE, 0x0003, "0.3", "0.1"}};
  BodyScaleSimulator scale(sharedBackend());
  connect(scale);
  fetch();
  // Drops the answer to the fetch itself, so that each frame sent below accounts for exactly one
  // answer.
  take();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.weight);
    BodyScaleSimulator::Body body;
    body.deviceType = c.type;
    body.rawWeight = c.raw;
    ASSERT_TRUE(
        scale.sendResult(BodyScaleSimulator::resultFrame(body, BodyScaleSimulator::userCommand(3, 1, 2, 170, 25, 1))));
    settle();
    auto answers = take();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].result[kWeightKey], c.weight);
    EXPECT_EQ(answers[0].result[kWeightPrecisionKey], c.precision);
    EXPECT_EQ(answers[0].result[kDeviceTypeKey], std::to_string(c.type));
  }
}

TEST_F(BodyScaleTest, ProfileBytesAndBodyValuesAreSplitAsTheScaleSendsThem) {
  // Byte 1 packs level 2 in the high half and group 3 in the low half; 0x99 is gender 1 in the top
  // bit plus age 0x19 (25). Two-byte values are high byte first: fat 0x012C is 300, giving 30.0,
  // and water 0x0226 is 550, giving 55.0. Bone is the single byte 0x1E, 30 tenths, while calories
  // 0x05FA are taken whole as 1530.
  kit::Bytes frame{0xCE, 0x23, 0x99, 0xAA, 0x02, 0x8C, 0x01, 0x2C, 0x1E, 0x01, 0xC4, 0x0C, 0x02, 0x26, 0x05, 0xFA};
  const auto r = KSBodyStatusCheckAccessory::decodeResultFrame(frame);
  EXPECT_EQ(r[kSportLevelKey], "2");
  EXPECT_EQ(r[kUserGroupNumberKey], "3");
  EXPECT_EQ(r[kGenderKey], "1");
  EXPECT_EQ(r[kAgekey], "25");
  EXPECT_EQ(r[kStatureKey], "170");
  EXPECT_EQ(r[kFatKey], "30.000");
  EXPECT_EQ(r[kBoneKey], "3.000");
  EXPECT_EQ(r[kMuscleKey], "45.200");
  EXPECT_EQ(r[kVisceraFatKey], "12");
  EXPECT_EQ(r[kWaterContentKey], "55.000");
  EXPECT_EQ(r[kCaloryKey], "1530");
}

TEST_F(BodyScaleTest, ShortFramesAreIgnored) {
  BodyScaleSimulator scale(sharedBackend());
  connect(scale);
  fetch();
  take();
  const auto frame = BodyScaleSimulator::resultFrame({}, BodyScaleSimulator::userCommand(3, 1, 2, 170, 25, 1));
  // Fifteen is the boundary case, one byte less than the full 16-byte frame. Each send must
  // succeed, so the silence checked afterwards is the accessory's doing.
  for (size_t length : {0u, 1u, 15u}) ASSERT_TRUE(scale.sendResult(kit::Bytes(frame.begin(), frame.begin() + length)));
  settle();
  EXPECT_TRUE(take().empty());
}

TEST_F(BodyScaleTest, AWriteErrorIsReportedOnceAndLaterResultsStillArrive) {
  BodyScaleSimulator scale(sharedBackend());
  connect(scale);
  // Set before fetch, because the command is written during that call or while it settles.
  scale.peripheral()->setWriteError(kit::Error::make("CBATTErrorDomain", 3, "Writing is not permitted."));
  fetch();
  auto answers = take();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].result.is_null());
  ASSERT_TRUE(answers[0].error);
  EXPECT_EQ(answers[0].error->code, 3);
  // The failed write must not discard the block: a frame arriving afterwards still reaches it.
  ASSERT_TRUE(
      scale.sendResult(BodyScaleSimulator::resultFrame({}, BodyScaleSimulator::userCommand(3, 1, 2, 170, 25, 1))));
  settle();
  answers = take();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].result[kWeightKey], "65.2");
}

TEST_F(BodyScaleTest, ARequestWithoutTheScaleIsRefused) {
  // No simulator exists here and connect is not called, so the refusal has to come through the
  // block as an error.
  fetch();
  auto answers = take();
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_TRUE(answers[0].error);
  EXPECT_TRUE(answers[0].error->is(kKSErrorCodeBlueToothErrorDomain, 123));
}

TEST_F(BodyScaleTest, TheUploadOperationsSendNothingAndNeverAnswer) {
  BodyScaleSimulator scale(sharedBackend());
  connect(scale);
  int calls = 0;
  // All three uploads share this counter, so a single call from any of them fails the test.
  auto count = [&](const kit::Value&, const kit::OptError&) { ++calls; };
  accessory->postBodyCompositionWithFinishedBlock(count);
  accessory->postWeightStatureDataWithWeight("65.2", "170", "2015-03-08 10:00:00", count);
  accessory->postBWHDataWithBustData("90", "70", "95", "2015-03-08 10:00:00", count);
  settle();
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(scale.peripheral()->writes().empty());
}

TEST_F(BodyScaleTest, OnlyTheExactNameIsConnected) {
  int n = 0;
  // Near misses: a missing suffix, different letter case and a trailing space. Matching by prefix,
  // ignoring case or trimming would each let one through.
  for (const char* name : {"Electronic Scale", "electronic scales bh", "Electronic Scales BH "}) {
    SCOPED_TRACE(name);
    BodyScaleSimulator scale(sharedBackend(), name, "s-" + std::to_string(n++));
    accessory->startDiscoveringServices(std::nullopt, [](const kit::OptError&) {});
    settle();
    EXPECT_FALSE(scale.peripheral()->isConnected());
    EXPECT_FALSE(scale.peripheral()->isConnecting());
  }
}

}  // namespace
