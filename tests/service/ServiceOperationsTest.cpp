// The demo member's seeded content through the operations the other screens
// call: doctors and messages, knowledge, reminders and categories, family
// positions, questionnaire answers, reports, plans and intervention methods.
#include <gtest/gtest.h>

#include "core/KSMedicalDoctorModel.h"
#include "core/KSUserModel.h"
#include "service/service_test.h"

namespace {

using kit::Value;

// Fixture for the tests below. It signs the demo member in and gives each test two ways to post a
// call: data() when the call should succeed and failure() when it should be refused. Tests
// therefore read as a sequence of calls on one signed-in session, where later expectations often
// depend on records that earlier calls added or changed.
class ServiceOperationsTest : public kstest::ServiceTest {
 protected:
  // The base SetUp has to run first, because the sign-in relies on what it prepares. A fatal
  // failure here makes googletest skip the test body, so no test runs without a signed-in member.
  void SetUp() override {
    kstest::ServiceTest::SetUp();
    ASSERT_FALSE(signInAsDemo());
  }
  std::string me() { return KSUserModel::text(KSUserModel::currentUser()->accountId); }
  // Returns JSON text and not an object, because the paging fields travel as a string inside
  // another field, usually dataJson. Page numbers start at 1.
  static std::string page(int size, int number) {
    return kit::jsonText(Value{{"pageSize", size}, {"currentPage", number}});
  }
  // The reply's dataJson; fails the test on an error.
  Value data(Api api, const Value& fields) {
    // EXPECT is used because googletest's ASSERT macros work only in functions that return void.
    // After an error the helper still returns a value, possibly null, so callers that index into
    // the result should assert its size or type first.
    auto reply = post(api, fields);
    EXPECT_FALSE(reply.error) << "API " << apiNumber(api) << ": "
                              << (reply.error ? reply.error->localizedDescription + " " + reply.error->failureReason
                                              : "");
    return reply.object.is_object() ? reply.object["dataJson"] : Value();
  }
  // Returns the error's failureReason, which holds either a numeric code such as "1001" or a word
  // such as "noRecord". If the call unexpectedly succeeds, the test is marked failed and the
  // result is an empty string, so the caller's comparison fails too.
  std::string failure(Api api, const Value& fields) {
    auto reply = post(api, fields);
    EXPECT_TRUE(reply.error) << "API " << apiNumber(api);
    return reply.error ? reply.error->failureReason : std::string();
  }
};

TEST_F(ServiceOperationsTest, TheDoctorDirectoryPagesFiltersAndDetailsDoctorsWithLoadablePortraits) {
  Value first = data(Api::DoctorList, {{"orgCode", "KESTOVA"}, {"dataJson", page(4, 1)}, {"queryJson", "{}"}});
  // pageNum is the number of pages, not the page asked for: page 1 was requested and 2 comes back.
  // At four doctors a page, that means five to eight doctors in the directory.
  EXPECT_EQ(first["pageNum"], 2);
  ASSERT_EQ(first["content"].size(), 4u);
  const Value& d = first["content"][0];
  for (const char* key :
       {"doctorId", "image", "jobNo", "memberCount", "goodCount", "specialty", "telephone", "answerCount", "agree"})
    EXPECT_TRUE(d.contains(key)) << key;
  // rfind with position 0 can match only at the start, so this is a starts-with test. The portrait
  // address must be absolute, built on the test peer's base URL.
  EXPECT_EQ(d["image"].get<std::string>().rfind(peer().baseURL() + "/static/doctors/", 0), 0u);
  EXPECT_EQ(d["answerCount"], 1);  // the personal doctor's unread answer

  // The filter goes in queryJson, again as JSON text, while paging stays in dataJson. The "{}" of
  // the first call means no filter.
  Value filtered = data(Api::DoctorList, {{"orgCode", "KESTOVA"},
                                          {"dataJson", page(10, 1)},
                                          {"queryJson", kit::jsonText(Value{{"specialties", "内分泌科"}})}});
  ASSERT_EQ(filtered["content"].size(), 1u);
  EXPECT_EQ(filtered["content"][0]["jobNo"], "1002");

  Value specialties = data(Api::DoctorSpecialties, {{"orgCode", "KESTOVA"}});
  ASSERT_TRUE(specialties.is_array());
  EXPECT_EQ(specialties[0], "心血管内科");

  Value detail = data(Api::DoctorDetail, {{"doctorId", kit::stringValue(d["doctorId"])}});
  EXPECT_FALSE(detail["summary"].get<std::string>().empty());
  EXPECT_EQ(failure(Api::DoctorDetail, {{"doctorId", "999"}}), "4001");
}

// Goes through KSUserModel's own asynchronous calls, so both the stored state and the model's
// fields are checked. Each step must set done back to false before its call; otherwise waitFor
// would return at once and the checks would read the previous step's error.
TEST_F(ServiceOperationsTest, ThePersonalDoctorAndAnApplicationFollowTheCurrentUsersCalls) {
  auto user = KSUserModel::currentUser();
  kit::OptError error;
  bool done = false;
  user->fetchPersonalDoctorWithFinishedBlock([&](const kit::OptError& e) { error = e, done = true; });
  waitFor([&] { return done; });
  ASSERT_FALSE(error);
  ASSERT_TRUE(user->personalDoctor);
  EXPECT_EQ(user->personalDoctor->jobNumber, "1001");

  // Before any application exists, the fetch reports noRecord as an error instead of succeeding
  // with an empty doctor.
  done = false;
  user->fetchApplyingDoctorWithCompletionHandler([&](const kit::OptError& e) { error = e, done = true; });
  waitFor([&] { return done; });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->failureReason, "noRecord");

  // A model with just its doctorId filled in is enough for both applying and cancelling. The fetch
  // further down shows that id 2 is the doctor with job number 1001 + 1, that is 1002.
  auto doctor = std::make_shared<KSMedicalDoctorModel>();
  doctor->doctorId = "2";
  done = false;
  user->applyDoctor(doctor, [&](const kit::OptError& e) { error = e, done = true; });
  waitFor([&] { return done; });
  ASSERT_FALSE(error);
  // Doctor 5 also gives 4002 here, although the same request gives 4003 once the application is
  // cancelled. The check for a pending application therefore comes before the check on the doctor.
  EXPECT_EQ(failure(Api::ApplyPersonalDoctor, {{"doctorId", "3"}}), "4002");
  EXPECT_EQ(failure(Api::ApplyPersonalDoctor, {{"doctorId", "5"}}), "4002");  // one pending application at a time

  done = false;
  user->fetchApplyingDoctorWithCompletionHandler([&](const kit::OptError& e) { error = e, done = true; });
  waitFor([&] { return done; });
  ASSERT_FALSE(error);
  ASSERT_TRUE(user->applyingPersonalDoctor);
  EXPECT_EQ(user->applyingPersonalDoctor->jobNumber, "1002");

  done = false;
  user->cancelApplyDoctor(doctor, [&](const kit::OptError& e) { error = e, done = true; });
  waitFor([&] { return done; });
  ASSERT_FALSE(error);
  // Asks the service directly, so the result does not depend on what the user model still holds
  // after the cancellation.
  EXPECT_EQ(failure(Api::ApplyingDoctor, Value::object()), "noRecord");
  EXPECT_EQ(failure(Api::ApplyPersonalDoctor, {{"doctorId", "5"}}), "4003");  // a doctor who takes no applications
}

TEST_F(ServiceOperationsTest, MessagesAreSentReadInPagesAndMarkedRead) {
  // A successful send carries no data, so a null dataJson is the expected reply. An error would
  // also come back as null, but data() has already marked the test failed in that case.
  ASSERT_TRUE(data(Api::SendMessage, {{"senderId", me()},
                                      {"senderType", "mem"},
                                      {"revicerId", "1"},
                                      {"revicerType", "doc"},
                                      {"content", "王医生，今天血压125/80。"}})
                  .is_null());
  Value mine = data(Api::Conversation, {{"accountId1", me()},
                                        {"account1Type", "mem"},
                                        {"accountId2", "1"},
                                        {"account2Type", "doc"},
                                        {"dataJson", page(3, 1)}});
  // Five messages at three a page make two pages. The message just sent is at index 0, so the
  // newest comes first.
  EXPECT_EQ(mine["pageNum"], 2);  // four seeded and one sent
  ASSERT_EQ(mine["content"].size(), 3u);
  EXPECT_EQ(mine["content"][0]["content"], "王医生，今天血压125/80。");
  EXPECT_EQ(mine["content"][0]["senderType"], "mem");
  EXPECT_EQ(mine["content"][0]["revicerId"], "1");
  // A page of one doctor is enough, since the personal doctor is listed first. The directory test
  // sees an answerCount of 1 for the same doctor before any conversation is opened.
  Value list = data(Api::DoctorList, {{"orgCode", "KESTOVA"}, {"dataJson", page(1, 1)}, {"queryJson", "{}"}});
  EXPECT_EQ(list["content"][0]["answerCount"], 0);  // read now

  // Names just the doctor's side, with no second account, and returns that doctor's messages in
  // the same paged form.
  Value board = data(Api::DoctorMessages, {{"accountId1", "2"}, {"account1Type", "doc"}, {"dataJson", page(10, 1)}});
  EXPECT_EQ(board["content"].size(), 2u);
  // Another member's conversation or sender is refused.
  EXPECT_EQ(failure(Api::Conversation, {{"accountId1", "2"},
                                        {"account1Type", "mem"},
                                        {"accountId2", "1"},
                                        {"account2Type", "doc"},
                                        {"dataJson", page(3, 1)}}),
            "1002");
  EXPECT_EQ(
      failure(Api::SendMessage,
              {{"senderId", "2"}, {"senderType", "mem"}, {"revicerId", "1"}, {"revicerType", "doc"}, {"content", "x"}}),
      "1002");
}

// Follows a tile to its articles, then searches across them, then changes which tiles are
// subscribed.
TEST_F(ServiceOperationsTest, KnowledgeTilesArticlesSearchAndSubscriptions) {
  Value tiles = data(Api::KnowledgeTiles, {{"orgCode", "KESTOVA"}, {"dataJson", page(12, 1)}});
  ASSERT_EQ(tiles["content"].size(), 4u);
  EXPECT_EQ(tiles["content"][0]["subscribe"], true);
  EXPECT_EQ(tiles["content"][2]["subscribe"], false);
  const std::string tile = kit::stringValue(tiles["content"][0]["senseId"]);

  Value articles = data(Api::TileArticles, {{"senseId", tile}, {"dataJson", page(10, 1)}});
  ASSERT_EQ(articles["content"].size(), 3u);
  const std::string url = articles["content"][0]["url"];
  // Article addresses are relative to the server, unlike doctor portraits and uploaded pictures,
  // which include the base URL.
  EXPECT_EQ(url.rfind("/static/articles/", 0), 0u);

  Value found = data(Api::KnowledgeSearch, {{"dataJson", page(10, 1)}, {"query", "血压"}, {"orgCode", "KESTOVA"}});
  EXPECT_GE(found["content"].size(), 2u);
  // A percent sign is a wildcard in an SQL LIKE pattern. The search has to treat it as ordinary
  // text, or this query would match every article instead of none.
  EXPECT_TRUE(data(Api::KnowledgeSearch, {{"dataJson", page(10, 1)}, {"query", "%"}, {"orgCode", "KESTOVA"}})["content"]
                  .empty());

  // The list replaces the whole set of subscriptions and is not added to it: the first tile loses
  // its flag and the third gains one. A single non-numeric entry, as in "1,x", gets the request
  // refused.
  ASSERT_TRUE(data(Api::SaveSubscriptions, {{"senseIds", "3,4"}}).is_null());
  tiles = data(Api::KnowledgeTiles, {{"orgCode", "KESTOVA"}, {"dataJson", page(12, 1)}});
  EXPECT_EQ(tiles["content"][0]["subscribe"], false);
  EXPECT_EQ(tiles["content"][2]["subscribe"], true);
  EXPECT_EQ(failure(Api::SaveSubscriptions, {{"senseIds", "1,x"}}), "1001");
}

TEST_F(ServiceOperationsTest, RemindersAndCategoriesAreAddedChangedListedAndDeleted) {
  // Unlike the paged lists above, reminder calls take paging as plain fields and return a bare
  // array without content or pageNum.
  Value categories = data(Api::ReminderCategories, {{"currentPage", 1}, {"pageSize", 500}});
  ASSERT_EQ(categories.size(), 3u);
  Value added =
      data(Api::AddReminderCategory, {{"dataJson", kit::jsonText(Value{{"name", "饮食"}, {"healthUserId", me()}})}});
  // Kept as a Value, not turned into text, so that the later comparison with the reminder's
  // category checks the JSON type as well as the number.
  const Value category = added["recordId"];

  Value reminder{{"healthMyPlanDate", "2015-03-10"}, {"healthMyPlanTime", "12:00"},
                 {"healthMyPlanTitle", "午餐少油"},  {"healthMyPlanType", "饮食"},
                 {"healthMyPlanRemark", "清淡为主"}, {"healthMyPlanUserId", me()},
                 {"healthMyPlanCategory", category}};
  Value saved = data(Api::SaveReminder, {{"dataJson", kit::jsonText(reminder)}});
  const std::string id = kit::stringValue(saved["recordId"]);
  // The same call both creates and updates: without an id it adds a reminder, with one it changes
  // that reminder. The list must then hold five entries, four seeded and one added; a second
  // insert would make six.
  reminder["healthMyPlanId"] = id;
  reminder["healthMyPlanTitle"] = "午餐七分饱";
  data(Api::SaveReminder, {{"dataJson", kit::jsonText(reminder)}});

  Value list = data(Api::Reminders, {{"currentPage", 1}, {"pageSize", 500}});
  ASSERT_EQ(list.size(), 5u);
  // Looks the reminder up by id, so the test does not depend on the order of the list. The
  // assertion that follows protects the dereferences after it.
  auto mine = std::find_if(list.begin(), list.end(),
                           [&](const Value& r) { return kit::stringValue(r["healthMyPlanId"]) == id; });
  ASSERT_NE(mine, list.end());
  EXPECT_EQ((*mine)["healthMyPlanTitle"], "午餐七分饱");
  EXPECT_EQ((*mine)["healthMyPlanType"], "饮食");

  Value detail = data(Api::ReminderDetail, {{"healthMyPlanId", id}});
  EXPECT_EQ(detail["healthMyPlanCategory"], category);
  // The detail reply also brings the member's categories: three seeded plus the one added above.
  EXPECT_EQ(detail["categoryVos"].size(), 4u);

  data(Api::DeleteReminder, {{"healthMyPlanId", id}});
  EXPECT_EQ(data(Api::Reminders, {{"currentPage", 1}, {"pageSize", 500}}).size(), 4u);
  // Deleting a reminder that is already gone is refused, not silently accepted.
  EXPECT_EQ(failure(Api::DeleteReminder, {{"healthMyPlanId", id}}), "1001");
  data(Api::DeleteReminderCategory, {{"healthMyPlanCategoryId", kit::stringValue(category)}});
  EXPECT_EQ(data(Api::ReminderCategories, {{"currentPage", 1}, {"pageSize", 500}}).size(), 3u);
}

TEST_F(ServiceOperationsTest, ANewMemberHasNoRemindersCategoriesOrFamily) {
  // SetUp has signed the demo member in, so that session must end before a fresh member can be
  // registered. For these calls, having nothing stored is reported as the noRecord error and not
  // as an empty list.
  KSUserModel::currentUser()->logout();
  registerAndSignIn("13811110000");
  EXPECT_EQ(failure(Api::Reminders, {{"currentPage", 1}, {"pageSize", 500}}), "noRecord");
  EXPECT_EQ(failure(Api::ReminderCategories, {{"currentPage", 1}, {"pageSize", 500}}), "noRecord");
  EXPECT_EQ(failure(Api::FamilyMembers, {{"familyId", ""}}), "noRecord");
  EXPECT_EQ(failure(Api::LastPosition, Value::object()), "noRecord");
}

TEST_F(ServiceOperationsTest, FamilyMembersAndTheirLastPositions) {
  const std::string family = KSUserModel::text(KSUserModel::currentUser()->familyId);
  Value members = data(Api::FamilyMembers, {{"familyId", family}});
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0]["name"], "林建华");
  Value position = data(Api::LastPosition, {{"accountId", members[0]["accountId"]}});
  // The text is longitude, then latitude: 120.153576 could not be a latitude, which ends at 90.
  EXPECT_EQ(position["position"], "120.153576,30.287459");
  EXPECT_EQ(failure(Api::FamilyMembers, {{"familyId", "999"}}), "1001");

  data(Api::UploadPosition, {{"position", "121.473701,31.230416"}});
  data(Api::UploadPosition, {{"position", "-1.000000,-1.000000"}});  // a failed fix keeps the last position
  // Without an accountId the call answers for the signed-in member. The first upload must still be
  // there after the second, whose coordinates were both -1.
  EXPECT_EQ(data(Api::LastPosition, Value::object())["position"], "121.473701,31.230416");
}

TEST_F(ServiceOperationsTest, QuestionnaireAnswersAreReplacedPerQuestion) {
  EXPECT_TRUE(data(Api::QuestionnaireAnswers, {{"questionCode", "l1"}}).empty());
  // An option code starts with the code of its question, so L1_2 belongs to L1 and L10_1 to L10.
  // The pair is chosen because "L1" is also the beginning of "L10": a loose prefix match would
  // return two answers for l1 instead of one. The lookups use lower case, although the codes are
  // uploaded in upper case.
  const Value answers =
      Value::array({{{"optionCode", "L1_2"}, {"answer", "每周3次"}}, {{"optionCode", "L10_1"}, {"answer", "否"}}});
  data(Api::UploadQuestionnaireAnswers,
       {{"dataJson", kit::jsonText(answers)}, {"questionJson", kit::jsonText(Value::array({"L1", "L10"}))}});
  Value l1 = data(Api::QuestionnaireAnswers, {{"questionCode", "l1"}});
  ASSERT_EQ(l1.size(), 1u);
  EXPECT_EQ(l1[0]["optionCode"], "L1_2");
  // questionJson names the questions whose answers are replaced. Naming L1 alone puts L1_3 in
  // place of L1_2 and leaves the answer to L10 as it was.
  data(Api::UploadQuestionnaireAnswers,
       {{"dataJson", kit::jsonText(Value::array({{{"optionCode", "L1_3"}, {"answer", "每天"}}}))},
        {"questionJson", kit::jsonText(Value::array({"L1"}))}});
  EXPECT_EQ(data(Api::QuestionnaireAnswers, {{"questionCode", "l1"}})[0]["answer"], "每天");
  EXPECT_EQ(data(Api::QuestionnaireAnswers, {{"questionCode", "l10"}}).size(), 1u);
  // The answers include L10_1 while just L1 is named, so the upload is refused: every answer must
  // belong to a listed question.
  EXPECT_EQ(failure(Api::UploadQuestionnaireAnswers,
                    {{"dataJson", kit::jsonText(answers)}, {"questionJson", kit::jsonText(Value::array({"L1"}))}}),
            "1001");
}

TEST_F(ServiceOperationsTest, ReportsAreComputedFromRecordsAndEarlierEvaluationsAreListed) {
  // The level is checked as a range from 1 to 5, since it is computed from the member's records.
  // The shape of a report depends on its type: checkPoints here and for lifeInfo, foodIntakes for
  // baseInfo.
  Value hypertension = data(Api::NewestReport, {{"assessType", "hypertension"}});
  EXPECT_GE(hypertension["level"].get<int>(), 1);
  EXPECT_LE(hypertension["level"].get<int>(), 5);
  EXPECT_EQ(hypertension["title"], "高血压发病风险");
  ASSERT_TRUE(hypertension["checkPoints"].is_array());
  EXPECT_EQ(hypertension["checkPoints"][0]["name"], "收缩压(mmHg)");
  EXPECT_EQ(data(Api::NewestReport, {{"assessType", "lifeInfo"}})["checkPoints"].size(), 3u);
  EXPECT_TRUE(data(Api::NewestReport, {{"assessType", "baseInfo"}})["foodIntakes"].is_array());
  EXPECT_EQ(failure(Api::NewestReport, {{"assessType", "cancer"}}), "1001");

  // Paging goes in queryJson for this call, not in dataJson as in the other paged lists. Two
  // evaluations at five a page give one page.
  Value list = data(Api::EffectList, {{"queryJson", page(5, 1)}, {"assessType", "diabetes"}});
  EXPECT_EQ(list["pageNum"], 1);
  ASSERT_EQ(list["content"].size(), 2u);
  Value report = data(Api::EffectDetail,
                      {{"effectId", kit::stringValue(list["content"][0]["effectId"])}, {"assessType", "diabetes"}});
  EXPECT_EQ(report["title"], "糖尿病发病风险");
  // The id is a real one but belongs to a diabetes evaluation, so asking for it under another type
  // is refused.
  EXPECT_EQ(failure(Api::EffectDetail,
                    {{"effectId", kit::stringValue(list["content"][0]["effectId"])}, {"assessType", "lifeInfo"}}),
            "1001");
}

TEST_F(ServiceOperationsTest, PlansAndTheInterventionMethodsOfADay) {
  Value plans = data(Api::PlanList, Value::object());
  ASSERT_EQ(plans.size(), 2u);
  EXPECT_EQ(plans[0]["year"], 2015);
  // A year of 365 days is 52 weeks and one day, so it takes 53 entries to cover it. The assertion
  // also protects the index 9 used below.
  ASSERT_EQ(plans[0]["appWeekPlans"].size(), 53u);
  EXPECT_NE(data(Api::YearPlan, {{"yearPlanId", kit::stringValue(plans[0]["yearPlanId"])}})["content"]
                .get<std::string>()
                .find("<html>"),
            std::string::npos);
  EXPECT_FALSE(
      data(Api::WeekPlan, {{"weekPlanId", kit::stringValue(plans[0]["appWeekPlans"][9]["weekPlanId"])}})["weekPlan"]
          .get<std::string>()
          .empty());
  EXPECT_FALSE(data(Api::CurrentWeekPlan, {{"year", 2015}, {"weekCount", 10}})["weekPlan"].get<std::string>().empty());
  EXPECT_EQ(failure(Api::CurrentWeekPlan, {{"year", 1999}, {"weekCount", 10}}), "noRecord");

  // The range spans decades, yet just the days that have methods come back: 12 × 7 = 84, starting
  // on 2015-02-22.
  Value days = data(Api::MethodDays, {{"startTime", "2010-12-30"}, {"endTime", "2054-12-30"}});
  ASSERT_EQ(days.size(), 84u);  // twelve weeks from two weeks before the first start
  EXPECT_EQ(days[0]["date"], "2015-02-22");
  EXPECT_EQ(days[0]["done"], false);

  Value groups = data(Api::MethodGroups, {{"executeDate", "2015-03-09"}});  // a Monday
  ASSERT_GE(groups.size(), 2u);
  EXPECT_EQ(groups[0]["name"], "健康监测");
  const Value& method = groups[0]["details"][0];
  EXPECT_EQ(method["type"], "data");
  EXPECT_EQ(method["content"], "xy");
  // Marks every method in every group, because the next check is on the flag of the whole day and
  // not of a single method. data() also fails the test if any one of these calls is refused.
  for (const Value& g : groups)
    for (const Value& m : g["details"]) data(Api::MarkMethodDone, {{"detailId", kit::stringValue(m["detailId"])}});
  // Both ends of the range are included, so equal start and end dates give exactly one day.
  Value after = data(Api::MethodDays, {{"startTime", "2015-03-09"}, {"endTime", "2015-03-09"}});
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]["done"], true);
  EXPECT_EQ(data(Api::MethodGroups, {{"executeDate", "2015-03-09"}})[0]["details"][0]["done"], true);
  // The id begins with the day used above, 20150309, but matches none of its methods. A day
  // without methods, in contrast, gives an empty list and no error.
  EXPECT_EQ(failure(Api::MarkMethodDone, {{"detailId", "20150309999"}}), "1001");
  EXPECT_TRUE(data(Api::MethodGroups, {{"executeDate", "2016-01-01"}}).empty());
}

TEST_F(ServiceOperationsTest, VersionFeedbackAndPicture) {
  // Sends the version that is also the newest, so no forced update is expected.
  Value version = data(Api::NewestVersion, {{"type", "iphone"}, {"version", "1.2.0"}});
  EXPECT_EQ(version["version"], "1.2.0");
  EXPECT_EQ(version["force"], false);

  kit::OptError error;
  bool done = false;
  KSUserModel::currentUser()->uploadFeedbackInfo("希望增加用药提醒",
                                                 [&](const kit::OptError& e) { error = e, done = true; });
  waitFor([&] { return done; });
  ASSERT_FALSE(error);
  // Reads the table directly, which shows that the text was stored unchanged and not merely
  // accepted.
  EXPECT_EQ(storedRows("SELECT content FROM feedback")[0]["content"], "希望增加用药提醒");

  // A one-pixel PNG as the picture.
  const std::string png =
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
  // The reply's data is a bare string, the absolute address of the stored picture.
  Value url = data(Api::UploadAvatar, {{"base64Image", png}, {"imageSuffix", "png"}});
  ASSERT_TRUE(url.is_string());
  EXPECT_EQ(url.get<std::string>().rfind(peer().baseURL() + "/avatars/", 0), 0u);
  // The suffix is png in both uploads, so the refusal depends on the content and not on the
  // declared type.
  EXPECT_EQ(failure(Api::UploadAvatar, {{"base64Image", "aGVsbG8="}, {"imageSuffix", "png"}}), "2009");
}

}  // namespace
