/*
 * Exercises the local store on a real database file: the statement builders, the queued writes,
 * the file permissions, the user row, the doctor model and the schema upgrade. The store tests
 * first run the shipped upgrade scripts, since the tables come from there. The upgrade tests
 * replace the bundle with one that holds their own script record, so they can watch the order in
 * which versions run and what a failed statement does.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "core/KSDBManager.h"
#include "core/KSDataBaseUpGrade.h"
#include "core/KSErrorReportModel.h"
#include "core/KSMedicalDoctorModel.h"
#include "core/KSUserModel.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/paths.h"
#include "kit/foundation/property_list.h"
#include "kit/foundation/shared.h"
#include "kit_test.h"

namespace {

using kit::Value;

// Creates the tables before each test by running the schema upgrade, so the base set-up has to
// come first.
class KSStoreTest : public kstest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    std::make_shared<KSDataBaseUpGrade>()->checkUpGradeDataBase();
  }
  std::shared_ptr<KSDBManager> db() { return KSDBManager::sharedInstance(); }
};

// Covers both sides of the builders: values are bound, so a quote in the text does no harm, and
// each failure comes back as false, zero or an empty list instead of an exception.
TEST_F(KSStoreTest, TheBuildersBindValuesAndReportFailuresAsResults) {
  // With no columns there is nothing to insert, and the call answers false.
  EXPECT_FALSE(db()->insertIntoTable("T_SearchCacheTable", Value::object()));
  ASSERT_TRUE(db()->insertIntoTable("T_SearchCacheTable", {{"cacheText", "it's"}, {"dataType", 1}}));
  ASSERT_TRUE(db()->insertIntoTable("T_SearchCacheTable", {{"cacheText", "b"}, {"dataType", 2}}));
  EXPECT_EQ(db()->getRecordCountForTable("T_SearchCacheTable"), 2);
  EXPECT_EQ(db()->getRecordCountForTable("T_SearchCacheTable", "where cacheText = ?", {"it's"}), 1);
  EXPECT_TRUE(db()->updateForTable("T_SearchCacheTable", {{"dataType", 5}}, "where cacheText = ?", {"it's"}));
  auto rows = db()->queryTable("T_SearchCacheTable", "where dataType = ?", {5});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["cacheText"], "it's");
  EXPECT_TRUE(db()->deleteInTable("T_SearchCacheTable"));
  EXPECT_EQ(db()->getRecordCountForTable("T_SearchCacheTable"), 0);

  EXPECT_TRUE(db()->queryTable("T_Missing").empty());
  EXPECT_EQ(db()->getRecordCountForTable("T_Missing"), 0);
  EXPECT_FALSE(db()->updateForTable("T_SearchCacheTable", Value::object()));
  // SQLite can bind values but not table or column names, so names holding other SQL text have to
  // be refused.
  EXPECT_FALSE(db()->insertIntoTable("T_User; DROP TABLE T_User", {{"a", 1}}));
  EXPECT_FALSE(db()->insertIntoTable("T_User", {{"loginName) VALUES ('x'); --", 1}}));
  EXPECT_FALSE(db()->deleteInTable("T_User", "where loginName = ?", {}));  // an unbound "?"
}

// Proves that the queued writes don't block the caller and still run in the order they were made.
TEST_F(KSStoreTest, WritesWithoutWaitingReturnAtOnceAndRunInOrder) {
  // Another thread holds the database; writes nobody waits for still return.
  std::promise<void> entered;
  std::atomic<bool> release{false}, held{false};
  // Keeps the database busy from another thread until release is set, for at most about two
  // minutes (120000 sleeps of 1 ms).
  std::thread holder([&] {
    db()->database().inDatabase([&](kit::Database&) {
      held = true;
      entered.set_value();
      // Until released; the bound is for a hang (writes that wait for it).
      for (int i = 0; i < 120000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      held = false;
    });
  });
  // Without this wait the writes could run before the other thread has the database, and the test
  // would prove nothing.
  entered.get_future().wait();
  db()->insertIntoTableWithoutWaiting("T_SearchCacheTable", {{"cacheText", "a"}, {"dataType", 1}});
  db()->insertIntoTableWithoutWaiting("T_SearchCacheTable", {{"cacheText", "b"}, {"dataType", 1}});
  db()->updateForTableWithoutWaiting("T_SearchCacheTable", {{"dataType", 2}}, "where cacheText = ?", {"b"});
  db()->deleteInTableWithoutWaiting("T_SearchCacheTable", "where cacheText = ?", {"a"});
  db()->insertIntoTableWithoutWaiting("T_SearchCacheTable", Value::object());  // refused, quietly
  EXPECT_TRUE(KSErrorReportModel::sharedInstance()->insertIntoErrorReportCacheWithReportText("{}"));
  // Still true only if none of the calls above waited. A waiting call would return only after the
  // holder had run out its loop and cleared the flag.
  EXPECT_TRUE(held);
  release = true;
  holder.join();
  // Traced in order: a and b go in, b gets type 2, a is deleted, and one row is left. Had the
  // delete or the update run before its insert, the result would differ.
  auto rows = db()->queryTable("T_SearchCacheTable");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["cacheText"], "b");
  EXPECT_EQ(rows[0]["dataType"], 2);
  EXPECT_EQ(KSErrorReportModel::sharedInstance()->errorReportsCount(), 1);
}

TEST_F(KSStoreTest, TheDatabaseKeepsAWriteAheadLogOwnerOnly) {
  // A write is needed first, so that the log and its index file exist beside the database.
  ASSERT_TRUE(db()->insertIntoTable("T_SearchCacheTable", {{"cacheText", "a"}, {"dataType", 1}}));
  std::string mode;
  db()->database().inDatabase([&](kit::Database& d) {
    d.open();
    // If the query fails, at(0) throws on the empty list and the test fails here instead of
    // reading a missing row.
    mode = kit::stringValue(d.executeQuery("PRAGMA journal_mode").value_or(std::vector<Value>{}).at(0)["journal_mode"]);
    d.close();
  });
  EXPECT_EQ(mode, "wal");
  for (const char* suffix : {"-wal", "-shm"}) {
    struct stat st {};
    ASSERT_EQ(::stat((db()->databasePath() + suffix).c_str(), &st), 0) << suffix;
    // The mask drops the file type bits and leaves only the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
  }
}

TEST_F(KSStoreTest, TheDatabaseLivesInItsOwnersOnlyFolder) {
  struct stat st {};
  const std::filesystem::path file = db()->databasePath();
  EXPECT_EQ(file.filename(), "KestovaDB.sqlite");
  EXPECT_EQ(file.parent_path().filename(), "KestovaDB");
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The table keeps one member at a time: inserting the second replaces the first. Numbers from the
// server are turned to text on reading, so 1024 is held as "1024".
TEST_F(KSStoreTest, TheUserRowIsTheLastInsertedMember) {
  auto a = std::make_shared<KSUserModel>();
  a->setValuesForKeysWithDictionary({{"accountId", 1024}, {"accountNo", "A1"}, {"height", 170}, {"sex", "1"}});
  a->loginName = Value("O'Neil");
  ASSERT_TRUE(a->insertIntoDatabase());
  EXPECT_EQ(a->accountId, Value("1024"));
  EXPECT_EQ(a->stature, Value("170"));
  auto b = std::make_shared<KSUserModel>();
  b->setValuesForKeysWithDictionary({{"accountNo", "B2"}});
  ASSERT_TRUE(b->insertIntoDatabase());
  auto rows = KSDBManager::sharedInstance()->queryTable(KSUserModel::tableName());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["accountCode"], "B2");
  // Fields the reply didn't set are stored here as empty text, while familyId stays null.
  EXPECT_EQ(rows[0]["accountId"], "");
  EXPECT_EQ(rows[0]["loginName"], "");
  EXPECT_TRUE(rows[0]["familyId"].is_null());

  // A quote in the login name no longer breaks the default condition.
  ASSERT_TRUE(a->insertIntoDatabase());
  a->userName = Value("新名字");
  // The default condition uses the login name, here O'Neil, so it works only if the name is bound.
  EXPECT_TRUE(a->updateInDatabase());
  EXPECT_EQ(KSUserModel::lastCachedUser()->userName, Value("新名字"));
  EXPECT_TRUE(a->deleteUserInDatabase());
  EXPECT_FALSE(KSUserModel::lastCachedUser());
}

// A null in the reply and a missing key differ: null is kept as a null value, a missing key clears
// the field. Neither counts as an identifier.
TEST_F(KSStoreTest, SignedInNeedsBothIdentifiers) {
  auto user = KSUserModel::currentUser();
  EXPECT_FALSE(KSUserModel::isCurrentUserValid());
  user->setValuesForKeysWithDictionary({{"accountId", 1024}, {"accountNo", nullptr}});
  EXPECT_EQ(user->accountId, Value("1024"));
  EXPECT_TRUE(user->accountCode->is_null());
  EXPECT_FALSE(KSUserModel::isCurrentUserValid());
  user->setValuesForKeysWithDictionary({{"accountId", 1024}, {"accountNo", "A1"}, {"orgCode", "org"}});
  EXPECT_TRUE(KSUserModel::isCurrentUserValid());
  EXPECT_FALSE(user->userName);  // a missing key clears the field
  // The current user is filled in place, so references taken earlier see the new values.
  EXPECT_EQ(user, KSUserModel::currentUser());
}

// Pins how each kind of input is read: numbers become text, a null goodCount becomes empty text,
// and a null telephone or a missing count stays unset.
TEST_F(KSStoreTest, TheDoctorReadsItsNineKeys) {
  KSMedicalDoctorModel doctor;
  // Set beforehand to show that reading a dictionary leaves this field alone, since its key is not
  // among those read.
  doctor.doctorDescription = "kept";
  doctor.setValuesForKeysWithDictionary({{"doctorId", 12},
                                         {"image", "http://h/a.png"},
                                         {"jobNo", "J7"},
                                         {"memberCount", 300},
                                         {"goodCount", nullptr},
                                         {"specialty", "心内科,,全科"},
                                         {"telephone", nullptr},
                                         {"agree", "1"},
                                         {"other", "ignored"}});
  EXPECT_EQ(doctor.doctorId, "12");
  EXPECT_EQ(doctor.imageURL, "http://h/a.png");
  EXPECT_EQ(doctor.jobNumber, "J7");
  EXPECT_EQ(doctor.popularityCount, "300");
  EXPECT_EQ(doctor.praiseCount, "");
  EXPECT_FALSE(doctor.telephone);
  EXPECT_FALSE(doctor.unreadAnswersCount);
  EXPECT_TRUE(doctor.isAgreed);
  EXPECT_EQ(doctor.doctorDescription, "kept");
  // The empty piece between the two commas is kept, so three entries come back and not two.
  EXPECT_EQ(doctor.specialtyArray(), (std::vector<std::string>{"心内科", "", "全科"}));
  Value d = doctor.convertToDictionary();
  EXPECT_EQ(d["popularityCount"], "300");
  EXPECT_FALSE(d.contains("telephone"));
  // An empty dictionary is not a no-op; it clears the fields that are read from one.
  doctor.setValuesForKeysWithDictionary(Value::object());
  EXPECT_FALSE(doctor.doctorId);
  EXPECT_FALSE(doctor.isAgreed);
}

// Lets a test supply its own upgrade scripts and see which ran, through a T_Log table that the
// scripts fill themselves.
class KSDataBaseUpGradeTest : public kstest::KitTest {
 protected:
  // A bundle of our own holding only the schema record.
  void useSchema(const Value& record) {
    const auto folder = dataRoot() / "bundle";
    std::filesystem::create_directories(folder);
    ASSERT_FALSE(kit::writePropertyListFile(folder / "DataBaseUpGradeRecord.plist", record));
    // The shared bundle has to be dropped first; otherwise get would hand back the existing one
    // and not call this factory.
    kit::SharedInstance<kit::Bundle>::reset();
    kit::SharedInstance<kit::Bundle>::get([folder] { return std::make_shared<kit::Bundle>(folder); });
  }
  std::vector<std::string> applied() {
    std::vector<std::string> names;
    // Row ids rise with each insert, so the names come back in the order the scripts ran. Before
    // T_Log exists the result is simply empty.
    for (auto& row : KSDBManager::sharedInstance()->queryTable("T_Log", "ORDER BY rowid"))
      names.push_back(kit::stringValue(row["v"]));
    return names;
  }
  std::filesystem::path copyPath() { return kit::paths::documentsFolder() / "KestovaDB" / "DB_OldderConfig.plist"; }
};

// Numeric order is 1.9, 1.10, 9, 10. In plain text order 10 would run before 9, find no table and
// be missing from the log.
TEST_F(KSDataBaseUpGradeTest, VersionsRunInNumericOrderOnceAndFailuresDoNotStopTheRest) {
  Value record = {{"10", {"INSERT INTO T_Log VALUES ('10')"}},
                  {"9", {"CREATE TABLE T_Log (v)", "INSERT INTO T_Log VALUES ('9')"}},
                  {"1.10", {"INSERT INTO T_Log VALUES ('1.10')"}},
                  {"1.9", {"INSERT INTO T_Log VALUES ('1.9')"}}};
  useSchema(record);
  KSDataBaseUpGrade().checkUpGradeDataBase();
  // 1.9 and 1.10 ran before the table existed: they failed and were passed over.
  EXPECT_EQ(applied(), (std::vector<std::string>{"9", "10"}));
  ASSERT_TRUE(std::filesystem::exists(copyPath()));
  // The applied record is copied beside the database, and later runs compare against that copy.
  EXPECT_EQ(kit::readPropertyListFile(copyPath()), record);

  KSDataBaseUpGrade().checkUpGradeDataBase();  // unchanged: nothing runs
  EXPECT_EQ(applied(), (std::vector<std::string>{"9", "10"}));

  // The first statement of version 11 fails because the table already exists, yet the two after it
  // must still run.
  record["11"] = {"CREATE TABLE T_Log (v)", "INSERT INTO T_Log VALUES ('11')", "INSERT INTO T_Log VALUES ('11b')"};
  useSchema(record);
  KSDataBaseUpGrade().checkUpGradeDataBase();
  // 9 and 10 appear once, so only the version absent from the copy was run.
  EXPECT_EQ(applied(), (std::vector<std::string>{"9", "10", "11", "11b"}));
  EXPECT_EQ(kit::readPropertyListFile(copyPath()).size(), 5u);
}

TEST_F(KSDataBaseUpGradeTest, TheShippedScriptsCreateTheFourTables) {
  // No schema is put in place here, so the scripts come from the application's own bundle.
  KSDataBaseUpGrade().checkUpGradeDataBase();
  auto db = KSDBManager::sharedInstance();
  for (const char* table : {"T_User", "T_NetworkErrorReport", "T_GuidePageShow", "T_SearchCacheTable"})
    EXPECT_EQ(
        db->queryTableWithCompletedFullSQLText("SELECT name FROM sqlite_master WHERE type='table' AND name=?", {table})
            .size(),
        1u)
        << table;
}

// A plain text comparison would put "10" before "2" and "1.10" before "1.9", which would run
// upgrades in the wrong order.
TEST(KSNumericTextCompare, DigitRunsCompareByValue) {
  EXPECT_LT(KSNumericTextCompare("2", "10"), 0);
  EXPECT_LT(KSNumericTextCompare("1.9", "1.10"), 0);
  EXPECT_GT(KSNumericTextCompare("1.10", "1.9"), 0);
  EXPECT_EQ(KSNumericTextCompare("1.0", "1.0"), 0);
}

}  // namespace
