// Doctors, messages and health knowledge through the content models against
// the local service: the directory (API 10), a doctor (11), specialties
// (28), the messages of a doctor (16), one's own conversation (24) and
// sending (25), tiles (14) with their articles (15), subscriptions (31) and
// the search (26).
#include <gtest/gtest.h>

#include "content/KSCommonSenseTileModel.h"
#include "content/KSHealthKnowledgeSearchModel.h"
#include "content/KSMedicalDoctorListModel.h"
#include "content/KSMessageDetailModel.h"
#include "contract_test.h"
#include "core/KSUserModel.h"

namespace {

// Runs the content models' asynchronous calls through await, which gives back the call's error, or
// nothing on success; refusal turns that error into the code the tests compare. Each test fetches
// into a model's cache and then reads the cached entries, so the fetch and the size are asserted
// before anything is indexed. Doctors are found by job number in the stored rows because the
// models ask for them by id. The id 999999 serves throughout as one that no record has.
class ContractContentTest : public kstest::ContractTest {
 protected:
  // Only the id is set, so whatever else a test reads from this model must have come from the
  // service.
  std::shared_ptr<KSMedicalDoctorModel> doctor(const std::string& id) {
    auto d = std::make_shared<KSMedicalDoctorModel>();
    d->doctorId = id;
    return d;
  }
  // The first row is taken unchecked, so the job number must be among the stored doctors.
  std::string doctorNumbered(const char* jobNo) {
    return kit::stringValue(storedRows("SELECT id FROM doctors WHERE job_no = ?", {jobNo})[0]["id"]);
  }
};

TEST_F(ContractContentTest, DirectoryDetailAndSpecialties) {
  auto list = std::make_shared<KSMedicalDoctorListModel>();
  ASSERT_FALSE(await([&](auto done) { list->fetchDoctorSpecialtiesWithFinishedBlock(done); }));
  ASSERT_EQ(list->cachedDoctorSpecialtiesData.size(), 6u);
  EXPECT_EQ(list->cachedDoctorSpecialtiesData[0], "心血管内科");

  // With std::nullopt no specialty narrows the list, and all six doctors fit on one page.
  ASSERT_FALSE(await([&](auto done) { list->refreshMedicalDoctorsListForSpecialties(std::nullopt, done); }));
  ASSERT_EQ(list->cachedDoctorListData.size(), 6u);
  EXPECT_EQ(list->totalPageCount, 1);
  EXPECT_EQ(list->cachedDoctorListData[0]->jobNumber, "1001");
  EXPECT_TRUE(list->cachedDoctorListData[0]->imageURL);

  ASSERT_FALSE(await(
      [&](auto done) { list->refreshMedicalDoctorsListForSpecialties(std::vector<std::string>{"内分泌科"}, done); }));
  // Without this check an empty answer would pass, since the loop below would have nothing to look
  // at.
  ASSERT_FALSE(list->cachedDoctorListData.empty());
  // The name is searched for, not compared whole, so a longer specialty text still passes. A
  // missing text becomes "" and fails.
  for (const auto& d : list->cachedDoctorListData)
    EXPECT_NE(d->specialtyText.value_or("").find("内分泌科"), std::string::npos);

  auto detail = doctor(doctorNumbered("1001"));
  ASSERT_FALSE(await([&](auto done) { detail->fetchDoctorDetailWithFinishedBlock(done); }));
  EXPECT_FALSE(detail->doctorDescription.value_or("").empty());
  EXPECT_EQ(detail->jobNumber, "1001");
  EXPECT_EQ(refusal(await([&](auto done) { doctor("999999")->fetchDoctorDetailWithFinishedBlock(done); })), "4001");
}

TEST_F(ContractContentTest, MessagesWithTheDoctor) {
  auto conversation = std::make_shared<KSMessageDetailModel>();
  conversation->talkedToDoctor = doctor(doctorNumbered("1001"));
  ASSERT_FALSE(await([&](auto done) { conversation->fetchMessageListForFirstTimeWithFinishedBlock(done); }));
  // The count is kept so that the list can be checked for exactly one more message after sending.
  const size_t before = conversation->cachedMessageList.size();
  ASSERT_GT(before, 0u);
  EXPECT_TRUE(conversation->cachedMessageList.front()->isMyselfOutgoingMessage());

  std::string question;
  // 200 characters of three UTF-8 bytes each make 600 bytes, so a length limit that counted bytes
  // and stood below 600 would refuse this question.
  for (int i = 0; i < 200; ++i) question += "问";
  conversation->messageContent = question;
  ASSERT_FALSE(await([&](auto done) { conversation->sendMessageWithFinishedBlock(done); }));
  // The list is fetched again so that the message checked is the one the service kept.
  ASSERT_FALSE(await([&](auto done) { conversation->fetchMessageListForFirstTimeWithFinishedBlock(done); }));
  // The first fetch brings one page at most. If the page was already full, the count stays at
  // kPageSize and the new message pushes an older one out.
  ASSERT_EQ(conversation->cachedMessageList.size(), std::min<size_t>(before + 1, KSMessageDetailModel::kPageSize));
  EXPECT_EQ(conversation->cachedMessageList.back()->messageContent, question);
  EXPECT_TRUE(conversation->cachedMessageList.back()->isMyselfOutgoingMessage());

  // Every message of the doctor, the new one among them.
  auto board = std::make_shared<KSMessageDetailModel>();
  board->talkedToDoctor = conversation->talkedToDoctor;
  // Type 1 asks for the doctor's whole board, where the model above, left at its default type,
  // asked for one's own conversation.
  board->messageType = 1;
  ASSERT_FALSE(await([&](auto done) { board->fetchMessageListForFirstTimeWithFinishedBlock(done); }));
  ASSERT_FALSE(board->cachedMessageList.empty());
  EXPECT_EQ(board->cachedMessageList.back()->messageContent, question);

  // A doctor the service does not know, in each of the three.
  auto stranger = std::make_shared<KSMessageDetailModel>();
  stranger->talkedToDoctor = doctor("999999");
  stranger->messageContent = "在吗";
  for (int64_t type : {0, 1}) {
    stranger->messageType = type;
    EXPECT_EQ(refusal(await([&](auto done) { stranger->fetchMessageListForFirstTimeWithFinishedBlock(done); })),
              "1001");
  }
  // The loop leaves messageType at 1 here; sending to an unknown doctor is refused with the same
  // code as the two fetches.
  EXPECT_EQ(refusal(await([&](auto done) { stranger->sendMessageWithFinishedBlock(done); })), "1001");
}

TEST_F(ContractContentTest, KnowledgeTilesArticlesSubscriptionsAndSearch) {
  auto holder = std::make_shared<KSCommonSenseTileModel>();
  const auto org = KSCurrentOrgCode();
  // The flag false asks for every tile, and true, further down, for the subscribed ones only.
  ASSERT_FALSE(await([&](auto done) { holder->refreshCommonSenseTilesWithOrgCode(org, false, done); }));
  ASSERT_EQ(holder->cacheData.size(), 4u);
  auto tile = holder->cacheData[0];
  EXPECT_EQ(tile->tileName, "高血压防治");
  EXPECT_TRUE(tile->didSubscribled);
  ASSERT_FALSE(await([&](auto done) { tile->refreshCommonSenseTileListsWithFinishedBlock(done); }));
  ASSERT_FALSE(tile->tileContents.empty());
  EXPECT_EQ(tile->tileContents[0]->listTitle, "高血压患者的饮食原则");
  ASSERT_TRUE(tile->tileContents[0]->targetURL());

  // The subscribed-only list follows the subscriptions saved.
  const std::string second = *holder->cacheData[1]->senseTileId, fourth = *holder->cacheData[3]->senseTileId;
  // The ids are held as copies because the next refresh refills cacheData. Saving replaces the
  // earlier set: the first tile was subscribed before, yet only the second and fourth come back
  // afterwards.
  const std::string ids = second + "," + fourth;
  ASSERT_FALSE(await([&](auto done) { holder->saveUserSubscriblesInServerWithIDs(ids, done); }));
  ASSERT_FALSE(await([&](auto done) { holder->refreshCommonSenseTilesWithOrgCode(org, true, done); }));
  ASSERT_EQ(holder->cacheData.size(), 2u);
  EXPECT_EQ(holder->cacheData[0]->senseTileId, second);
  EXPECT_EQ(holder->cacheData[1]->senseTileId, fourth);
  EXPECT_EQ(refusal(await([&](auto done) { holder->saveUserSubscriblesInServerWithIDs("999999", done); })), "1001");

  auto unknown = std::make_shared<KSCommonSenseTileModel>();
  unknown->senseTileId = "999999";
  EXPECT_EQ(refusal(await([&](auto done) { unknown->refreshCommonSenseTileListsWithFinishedBlock(done); })), "1001");

  auto search = std::make_shared<KSHealthKnowledgeSearchModel>();
  ASSERT_FALSE(await([&](auto done) { search->refreshSearchingCommonSenseTilesWithQueryString("血压", done); }));
  ASSERT_FALSE(search->cacheData.empty());
  // A hit may lie in the title or in the description, so both are searched as one text.
  EXPECT_NE((search->cacheData[0]->listTitle + search->cacheData[0]->listDescription).find("血压"), std::string::npos);
  EXPECT_TRUE(search->cacheData[0]->targetURL());
  std::string tooLong;
  // 100 times two characters gives a query of 200 characters, which is refused.
  for (int i = 0; i < 100; ++i) tooLong += "血压";
  EXPECT_EQ(refusal(await([&](auto done) { search->refreshSearchingCommonSenseTilesWithQueryString(tooLong, done); })),
            "1001");
  EXPECT_FALSE(search->cacheData.empty()) << "a failure keeps the articles";
}

}  // namespace
