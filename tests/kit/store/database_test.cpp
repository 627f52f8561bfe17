#include <gtest/gtest.h>
#include <sys/stat.h>

#include "kit/store/database.h"
#include "kit_test.h"

namespace {

using kit::Value;

class DatabaseTest : public kstest::KitTest {
 protected:
  std::filesystem::path file() const { return dataRoot() / "t.sqlite"; }
};

TEST_F(DatabaseTest, BoundArgumentsRoundTripAsTypedColumns) {
  kit::Database db(file());
  ASSERT_TRUE(db.open());
  ASSERT_TRUE(db.executeUpdate("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, n, r, b BLOB)"));
  ASSERT_TRUE(db.executeUpdate("INSERT INTO t (name,n,r,b)VALUES (?,?,?,?)",
                               {"O'Brien'); DROP TABLE t;--", 42, 1.5, Value::binary({0, 255})}));
  ASSERT_TRUE(db.executeUpdate("INSERT INTO t (name,n,r,b)VALUES (?,?,?,?)", {nullptr, true, nullptr, nullptr}));
  auto rows = db.executeQuery("SELECT * FROM t WHERE id >= ?", {1});
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  const Value& first = (*rows)[0];
  std::vector<std::string> columns;
  for (auto& [k, v] : first.items()) columns.push_back(k);
  EXPECT_EQ(columns, (std::vector<std::string>{"id", "name", "n", "r", "b"}));
  EXPECT_EQ(first["name"], "O'Brien'); DROP TABLE t;--");
  EXPECT_EQ(first["n"], 42);
  EXPECT_EQ(first["r"], 1.5);
  EXPECT_EQ(first["b"], Value::binary({0, 255}));
  EXPECT_TRUE((*rows)[1]["name"].is_null());
  EXPECT_EQ((*rows)[1]["n"], 1);
  EXPECT_EQ(db.intForQuery("SELECT COUNT(*) FROM t"), 2);
}

TEST_F(DatabaseTest, FaultyStatementsFailWithAnError) {
  kit::Database db(file());
  ASSERT_TRUE(db.open());
  ASSERT_TRUE(db.executeUpdate("CREATE TABLE t (a)"));
  struct Case {
    const char* sql;
    kit::SQLArguments args;
  } cases[] = {
      {"INSERT INTO t (a) VALUES (?)", {}},
      {"INSERT INTO t (a) VALUES (?)", {1, 2}},
      {"INSERT INTO t (a) VALUES (1); DELETE FROM t", {}},
      {"SELECT * FROM missing", {}},
      {"not sql", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(db.executeUpdate(c.sql, c.args)) << c.sql;
    ASSERT_TRUE(db.lastError()) << c.sql;
    EXPECT_EQ(db.lastError()->domain, kit::kSQLiteErrorDomain);
  }
  EXPECT_FALSE(db.executeQuery("SELECT * FROM missing"));
  EXPECT_EQ(db.intForQuery("SELECT COUNT(*) FROM t"), 0);
}

TEST_F(DatabaseTest, TheFileIsTheOwnersOnly) {
  kit::Database db(file());
  ASSERT_TRUE(db.open());
  ASSERT_TRUE(db.executeUpdate("CREATE TABLE t (a)"));
  db.close();
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DatabaseTest, TheQueueRunsBlocksInTurnAndRefusesNestedUse) {
  kit::DatabaseQueue queue(file());
  int64_t count = -1;
  kit::OptError inner;
  auto outer = queue.inDatabase([&](kit::Database& db) {
    ASSERT_TRUE(db.open());
    db.executeUpdate("CREATE TABLE t (a)");
    db.executeUpdate("INSERT INTO t VALUES (?)", {"x"});
    count = db.intForQuery("SELECT COUNT(*) FROM t").value_or(-1);
    inner = queue.inDatabase([](kit::Database&) { ADD_FAILURE() << "nested block ran"; });
    db.close();
  });
  EXPECT_FALSE(outer);
  EXPECT_EQ(count, 1);
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->domain, kit::kSQLiteErrorDomain);
}

}  // namespace
