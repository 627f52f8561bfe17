/*
 * Tests the doctor list model, which loads doctors page by page and keeps them in a growing cache,
 * and the doctor record it is made of. Replies are queued on a fake server, an operation is run
 * until its block has been called, and then the result, the cache, the page counters and the
 * recorded requests are compared. Refresh and load more share the filter, the counters and the
 * cached list, so many tests check what one call leaves behind for the next. The plain conversion
 * tests need no server and feed records straight into a doctor.
 */
#include <gtest/gtest.h>

#include "content/KSMedicalDoctorListModel.h"
#include "content_test.h"

namespace {

using kit::Value;
using kstest::contentPage;
using kstest::doctorRecord;
using kstest::FakeReply;

// The model is built anew for each test, so counters and cached doctors do not carry over from one
// test to another.
class KSMedicalDoctorListModelTest : public kstest::ContentTest {
 protected:
  std::shared_ptr<KSMedicalDoctorListModel> model = std::make_shared<KSMedicalDoctorListModel>();

  // Builds records with consecutive ids and matching job numbers: doctors(11, 10) gives ids 11 to
  // 20 with J11 to J20. Tests rely on this to tell from an id which page a doctor came from.
  std::vector<Value> doctors(int first, int count) {
    std::vector<Value> out;
    for (int i = first; i < first + count; ++i) out.push_back(doctorRecord(std::to_string(i), "J" + std::to_string(i)));
    return out;
  }
  // Runs one list operation to its end; answers the error and how many doctors came back.
  std::pair<kit::OptError, std::optional<size_t>> run(
      const std::function<void(KSMedicalDoctorListModel::ListBlock)>& operation) {
    // The second half stays empty when the block got no list at all, which is different from 0 for
    // an empty list.
    std::pair<kit::OptError, std::optional<size_t>> out;
    bool called = false;
    // The block writes to locals by reference, so it has to run before this function returns;
    // settle() gives it the time. The flag catches a second call inside the block and a missing
    // call after it.
    operation([&](const kit::OptError& e, const std::optional<KSMedicalDoctorModel::DoctorList>& list) {
      EXPECT_FALSE(called);
      called = true;
      out.first = e;
      if (list) out.second = list->size();
    });
    settle();
    EXPECT_TRUE(called);
    return out;
  }
  // Without an argument no filter is passed, which the model sends as an empty query object.
  auto refresh(std::optional<std::vector<std::string>> specialties = std::nullopt) {
    return run([&](auto block) { model->refreshMedicalDoctorsListForSpecialties(specialties, block); });
  }
  auto loadMore() {
    return run([&](auto block) { model->loadMoreAllMedicalDoctorsListWithFinishedBlock(block); });
  }
  // Parses the field so that a test can look at the page number alone, whatever the order of the
  // keys.
  Value dataJsonOf(const kstest::RecordedRequest& r) { return Value::parse(r.field("dataJson")); }
};

struct ConversionCase {
  const char* name;
  Value record;
  // A pointer to the member under test lets one loop check different fields of the doctor.
  std::optional<std::string> KSMedicalDoctorModel::*field;
  std::optional<std::string> expected;
};

TEST(KSMedicalDoctorModelConversion, ServerValuesBecomeTexts) {
  // Null is not treated alike for all fields: a null praise count becomes an empty text, while a
  // null telephone stays unset. A missing key leaves the field unset too. Numbers become their
  // digits, and a text id keeps its leading zeros.
  const ConversionCase cases[] = {
      {"number id", {{"doctorId", 1024}}, &KSMedicalDoctorModel::doctorId, "1024"},
      {"text id", {{"doctorId", "0077"}}, &KSMedicalDoctorModel::doctorId, "0077"},
      {"null praise", {{"goodCount", nullptr}}, &KSMedicalDoctorModel::praiseCount, ""},
      {"missing praise", Value::object(), &KSMedicalDoctorModel::praiseCount, std::nullopt},
      {"number answers", {{"answerCount", 3}}, &KSMedicalDoctorModel::unreadAnswersCount, "3"},
      {"null telephone", {{"telephone", nullptr}}, &KSMedicalDoctorModel::telephone, std::nullopt},
      {"image as given", {{"image", "http://h/p.jpg"}}, &KSMedicalDoctorModel::imageURL, "http://h/p.jpg"},
  };
  for (const auto& c : cases) {
    // A fresh doctor per case, so that a value from the case before cannot make this one pass.
    KSMedicalDoctorModel doctor;
    doctor.setValuesForKeysWithDictionary(c.record);
    EXPECT_EQ(doctor.*c.field, c.expected) << c.name;
  }
  KSMedicalDoctorModel doctor;
  doctor.setValuesForKeysWithDictionary({{"doctorId", 5}});
  EXPECT_FALSE(doctor.isAgreed);  // no "agree"
  // An explicit null must read as not agreed, just like the missing key above.
  doctor.setValuesForKeysWithDictionary({{"agree", nullptr}});
  EXPECT_FALSE(doctor.isAgreed);
}

// Two commas in a row give an empty entry between them, so 心内科,,儿科 yields three parts. An empty
// text gives no array at all, not an array with one empty entry.
TEST(KSMedicalDoctorModelConversion, SpecialtiesSplitAtCommas) {
  struct Case {
    std::optional<std::string> text;
    std::optional<std::vector<std::string>> expected;
  } cases[] = {
      {"心内科,儿科", std::vector<std::string>{"心内科", "儿科"}},
      {"心内科,,儿科", std::vector<std::string>{"心内科", "", "儿科"}},
      {"全科", std::vector<std::string>{"全科"}},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    KSMedicalDoctorModel doctor;
    doctor.specialtyText = c.text;
    EXPECT_EQ(doctor.specialtyArray(), c.expected) << c.text.value_or("(nothing)");
  }
  // Computed once: a later text does not renew it; an empty text computes again later.
  KSMedicalDoctorModel doctor;
  doctor.specialtyText = "";
  EXPECT_FALSE(doctor.specialtyArray());
  doctor.specialtyText = "外科";
  EXPECT_EQ(doctor.specialtyArray(), (std::vector<std::string>{"外科"}));
  doctor.specialtyText = "眼科";
  EXPECT_EQ(doctor.specialtyArray(), (std::vector<std::string>{"外科"}));
}

TEST_F(KSMedicalDoctorListModelTest, ARefreshSendsTheFilterAndThePage) {
  struct Case {
    std::optional<std::vector<std::string>> specialties;
    const char* queryJson;
  } cases[] = {
      {std::nullopt, "{}"},
      {std::vector<std::string>{"心内科"}, R"({"specialties":"心内科"})"},
      {std::vector<std::string>{"心内科", "儿科"}, R"({"specialties":"心内科,儿科"})"},
  };
  for (const auto& c : cases) {
    // Without this the requests of earlier cases would still be counted and the check for exactly
    // one would fail from the second case on.
    server->clearRequests();
    server->enqueue(pathOf(Api::DoctorList), contentPage(doctors(1, 2), 1));
    auto [error, count] = refresh(c.specialties);
    EXPECT_FALSE(error);
    EXPECT_EQ(count, 2u);
    auto sent = requestsOf(Api::DoctorList);
    ASSERT_EQ(sent.size(), 1u);
    // Several specialties travel as one text joined with commas, and no filter is sent as an empty
    // object instead of being left out.
    EXPECT_EQ(sent[0].field("queryJson"), c.queryJson);
    // Compared as raw text, so the order of the keys and the lack of spaces matter here.
    EXPECT_EQ(sent[0].field("dataJson"), R"({"currentPage":1,"pageSize":10})");
    EXPECT_EQ(sent[0].field("orgCode"), "ORG7");
    EXPECT_EQ(sent[0].field("accountId"), "1024");
  }
  // Three refreshes of two doctors each still leave two: a refresh replaces the list and does not
  // append.
  ASSERT_EQ(model->cachedDoctorListData.size(), 2u);
  EXPECT_EQ(model->cachedDoctorListData[0]->doctorId, "1");
  EXPECT_EQ(model->cachedDoctorListData[1]->jobNumber, "J2");
}

// Walks three pages of 10, 10 and 4 doctors. The block gets the whole list so far, not just the
// new page, hence 10, 20 and 24.
TEST_F(KSMedicalDoctorListModelTest, PagesFollowEachOtherUntilTheLastAndThenRefuseUnsent) {
  server->enqueue(pathOf(Api::DoctorList), contentPage(doctors(1, 10), 3));
  server->enqueue(pathOf(Api::DoctorList), contentPage(doctors(11, 10), 3));
  server->enqueue(pathOf(Api::DoctorList), contentPage(doctors(21, 4), 3));
  EXPECT_EQ(refresh(std::vector<std::string>{"儿科"}).second, 10u);
  EXPECT_EQ(loadMore().second, 20u);
  EXPECT_EQ(loadMore().second, 24u);
  // All three pages are loaded, so a fourth is refused by the model itself; only three requests
  // are found below.
  auto [error, count] = loadMore();
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->is(kNoMoreDataAppliedDomain, -10));
  EXPECT_EQ(error->localizedDescription, "没有更多的分页数据");
  EXPECT_FALSE(count);

  auto sent = requestsOf(Api::DoctorList);
  ASSERT_EQ(sent.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(dataJsonOf(sent[i])["currentPage"], i + 1);
    EXPECT_EQ(sent[i].field("queryJson"), R"({"specialties":"儿科"})");  // the refresh's filter is kept
  }
  ASSERT_EQ(model->cachedDoctorListData.size(), 24u);
  // Index 23 is the last of 10 + 10 + 4 doctors and shows that the pages were appended in order.
  EXPECT_EQ(model->cachedDoctorListData[23]->doctorId, "24");
  EXPECT_EQ(model->totalPageCount, 3);

  // A new refresh starts again at page 1 and replaces the list.
  server->enqueue(pathOf(Api::DoctorList), contentPage(doctors(100, 1), 2));
  EXPECT_EQ(refresh().second, 1u);
  EXPECT_EQ(model->currentPageCount, 1);
  EXPECT_EQ(model->totalPageCount, 2);
}

TEST_F(KSMedicalDoctorListModelTest, ASinglePageRefusesEveryLoadMoreAndTheCounterStillRises) {
  server->enqueue(pathOf(Api::DoctorList), contentPage(doctors(1, 3), 1));
  refresh();
  EXPECT_TRUE(loadMore().first);
  EXPECT_TRUE(loadMore().first);
  // The refresh leaves the counter at 1 and the two refused calls raise it to 3, past the total of
  // 1. A refusal does not give the page back, unlike a failed request.
  EXPECT_EQ(model->currentPageCount, 3);
  EXPECT_EQ(requestsOf(Api::DoctorList).size(), 1u);
  EXPECT_EQ(model->cachedDoctorListData.size(), 3u);
}

// With no refresh yet there is no known page count, and the model answers with the same refusal
// code as after the last page.
TEST_F(KSMedicalDoctorListModelTest, ALoadMoreBeforeAnyRefreshIsRefusedUnsent) {
  auto [error, count] = loadMore();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, -10);
  EXPECT_EQ(server->requestCount(), 0u);
}

TEST_F(KSMedicalDoctorListModelTest, AFailedPageIsAskedForAgain) {
  server->enqueue(pathOf(Api::DoctorList), contentPage(doctors(1, 10), 3));
  refresh();
  server->enqueue(pathOf(Api::DoctorList), FakeReply::envelope(false, "9999"));
  auto [error, count] = loadMore();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, kKSErrorCodeBusinessErrorDomain);
  EXPECT_EQ(model->cachedDoctorListData.size(), 10u);
  // The counter is back at 1 after the failure; had it stayed at 2, the next call would ask for
  // page 3 and page 2 would be lost.
  EXPECT_EQ(model->currentPageCount, 1);

  server->enqueue(pathOf(Api::DoctorList), contentPage(doctors(11, 10), 3));
  EXPECT_EQ(loadMore().second, 20u);
  auto sent = requestsOf(Api::DoctorList);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(dataJsonOf(sent[1])["currentPage"], 2);
  // The second and third requests both ask for page 2, first the failed try and then the repeated
  // one.
  EXPECT_EQ(dataJsonOf(sent[2])["currentPage"], 2);
}

TEST_F(KSMedicalDoctorListModelTest, AFailedRefreshKeepsTheList) {
  server->enqueue(pathOf(Api::DoctorList), contentPage(doctors(1, 4), 2));
  refresh();
  server->enqueue(pathOf(Api::DoctorList), FakeReply::dropped());
  auto [error, count] = refresh();
  EXPECT_TRUE(error);
  // The block gets an error and no list, yet the four cached doctors and the old page total stay
  // usable.
  EXPECT_FALSE(count);
  EXPECT_EQ(model->cachedDoctorListData.size(), 4u);
  EXPECT_EQ(model->totalPageCount, 2);
}

// A successful reply with an empty body is no error: the block gets an empty list and the total
// becomes 0, so the next load more is refused.
TEST_F(KSMedicalDoctorListModelTest, AReplyWithoutContentOrPageCountIsAnEmptyLastPage) {
  server->enqueue(pathOf(Api::DoctorList), FakeReply::envelope(true, "0000", Value::object()));
  auto [error, count] = refresh();
  EXPECT_FALSE(error);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(model->totalPageCount, 0);
  EXPECT_TRUE(loadMore().first);
}

TEST_F(KSMedicalDoctorListModelTest, SpecialtiesAreLoadedInServerOrder) {
  server->enqueue(pathOf(Api::DoctorSpecialties), FakeReply::envelope(true, "0000", {"心内科", "儿科", "全科"}));
  // Starts with an error set, so that finding none afterwards proves the block ran and reported
  // success.
  kit::OptError error = kit::Error{};
  model->fetchDoctorSpecialtiesWithFinishedBlock([&](const kit::OptError& e) { error = e; });
  settle();
  EXPECT_FALSE(error);
  EXPECT_EQ(model->cachedDoctorSpecialtiesData, (std::vector<std::string>{"心内科", "儿科", "全科"}));
  EXPECT_EQ(requestsOf(Api::DoctorSpecialties).at(0).field("orgCode"), "ORG7");

  // A reply saying there is no record counts as a failure, and the specialties loaded before are
  // kept.
  server->enqueue(pathOf(Api::DoctorSpecialties), kstest::noRecord());
  model->fetchDoctorSpecialtiesWithFinishedBlock([&](const kit::OptError& e) { error = e; });
  settle();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->failureReason, "noRecord");
  EXPECT_EQ(model->cachedDoctorSpecialtiesData.size(), 3u);  // unchanged
}

TEST_F(KSMedicalDoctorListModelTest, TheDetailOfABareDoctorFillsFiveFields) {
  auto doctor = std::make_shared<KSMedicalDoctorModel>();
  doctor->doctorId = "88";
  server->enqueue(pathOf(Api::DoctorDetail), FakeReply::envelope(true, "0000",
                                                                 {{"summary", "从医二十年"},
                                                                  {"image", "http://h/88.png"},
                                                                  {"jobNo", 8801},
                                                                  {"goodCount", 12},
                                                                  {"memberCount", "300"},
                                                                  {"specialty", "ignored"}}));
  // Preset for the same reason as in the specialties test: only a call of the block can clear it.
  kit::OptError error = kit::Error{};
  doctor->fetchDoctorDetailWithFinishedBlock([&](const kit::OptError& e) { error = e; });
  settle();
  EXPECT_FALSE(error);
  EXPECT_EQ(requestsOf(Api::DoctorDetail).at(0).field("doctorId"), "88");
  EXPECT_EQ(doctor->doctorDescription, "从医二十年");
  EXPECT_EQ(doctor->imageURL, "http://h/88.png");
  EXPECT_EQ(doctor->jobNumber, "8801");  // a number becomes text
  EXPECT_EQ(doctor->praiseCount, "12");
  EXPECT_EQ(doctor->popularityCount, "300");
  // The reply does contain a specialty, but the detail request must not copy it into the doctor.
  EXPECT_FALSE(doctor->specialtyText);
  EXPECT_FALSE(doctor->telephone);

  // A failure leaves the doctor as it was.
  server->enqueue(pathOf(Api::DoctorDetail), FakeReply::envelope(false, "1"));
  doctor->fetchDoctorDetailWithFinishedBlock([&](const kit::OptError& e) { error = e; });
  settle();
  EXPECT_TRUE(error);
  EXPECT_EQ(doctor->jobNumber, "8801");
}

// Covers an id that is unset and one that is empty; both are refused before a request is made.
TEST_F(KSMedicalDoctorListModelTest, TheDetailOfADoctorWithoutIdFailsAtOnce) {
  for (std::optional<std::string> id : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    auto doctor = std::make_shared<KSMedicalDoctorModel>();
    doctor->doctorId = id;
    // Starts empty and is checked without settle(), so the block must have run before the fetch
    // returned.
    kit::OptError error;
    doctor->fetchDoctorDetailWithFinishedBlock([&](const kit::OptError& e) { error = e; });
    ASSERT_TRUE(error);  // before any turn of the loop
    EXPECT_TRUE(error->is("NODATA", 45));
    EXPECT_EQ(error->localizedDescription, "未知错误 - 医生");
  }
  // Gives a request that was merely queued the chance to go out, so that the zero below means
  // something.
  settle();
  EXPECT_EQ(server->requestCount(), 0u);
}

}  // namespace
