// A database of an older schema, with records in it, is upgraded at the
// start: every member's history reads as it did, and the counts kept beside
// the records equal the records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/Store.h"
#include "service/service_test.h"

namespace {

using kit::Value;

class ServiceUpgradeTest : public kstest::ServiceTest {
 protected:
  std::string saved(const std::string& member, const std::string& type, const Value& record) {
    return answerFrom("127.0.0.1", Api::SaveRecord,
                      {{"accountId", member}, {"dataType", type}, {"dataJson", kit::jsonText(record)}}, {})
        .code;
  }
  // Every page of every member's history of each type, pages of two.
  std::vector<Value> histories(const std::vector<std::string>& members) {
    std::vector<Value> pages;
    for (const auto& member : members)
      for (const char* type : {"xy", "tw"})
        for (int page = 1; page <= 4; ++page)
          pages.push_back(answerFrom("127.0.0.1", Api::RecordList,
                                     {{"accountId", member},
                                      {"recordType", "history"},
                                      {"dataType", type},
                                      {"queryJson", kit::jsonText(Value{{"pageSize", 2}, {"currentPage", page}})}},
                                     {})
                              .reply);
    return pages;
  }
  std::vector<Value> counts() {
    return storedRows("SELECT account_id, data_type, sub_type, n FROM record_counts ORDER BY 1, 2, 3");
  }
};

TEST_F(ServiceUpgradeTest, ASchemaThreeDatabaseWithRecordsReadsAsBeforeOnceUpgraded) {
  registerAndSignIn("13912340081");
  registerAndSignIn("13912340082");
  std::vector<std::string> members;
  for (const auto& row : storedRows("SELECT id FROM members ORDER BY id"))
    members.push_back(kit::stringValue(row["id"]));
  ASSERT_GE(members.size(), 3u);
  // Each member a different number of records: none, a page, several pages.
  for (size_t m = 0; m < members.size(); ++m)
    for (size_t i = 0; i < 3 * m; ++i) {
      const std::string time = "2015-02-" + std::to_string(10 + i) + " 09:30:00";
      ASSERT_EQ(saved(members[m], "xy",
                      {{"sbp", std::to_string(120 + i)}, {"dbp", "80"}, {"pulse", "72"}, {"createTime", time}}),
                "0");
      if (i % 2 == 0) {
        ASSERT_EQ(saved(members[m], "tw", {{"temperature", "36.5"}, {"temperatureUnit", "℃"}, {"createTime", time}}),
                  "0");
      }
    }
  const std::vector<Value> before = histories(members);
  const std::vector<Value> countsBefore = counts();
  ASSERT_FALSE(countsBefore.empty());

  // The database as schema 3 left it: the records, nothing counted beside them.
  peer().store().write([](service::Sql& sql) {
    for (const char* trigger : {"records_counted", "records_uncounted", "records_recounted"})
      sql.exec(std::string("DROP TRIGGER ") + trigger);
    sql.exec("DROP TABLE record_counts");
    sql.exec("PRAGMA user_version = 3");
  });
  restartService();

  EXPECT_EQ(peer().store().schemaVersion(), 4);
  EXPECT_EQ(counts(), countsBefore);
  EXPECT_EQ(counts(), storedRows("SELECT account_id, data_type, sub_type, COUNT(*) AS n FROM records "
                                 "GROUP BY 1, 2, 3 ORDER BY 1, 2, 3"));
  const std::vector<Value> after = histories(members);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i]) << i;
}

}  // namespace
