#include "kit/store/database.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>

#include "kit_test.h"

extern char** environ;

namespace {

using kit::Value;

constexpr const char* kHolderVariable = "KS_DATABASE_HOLDER";

// Run as the helper process (this program started again with the variable
// set): holds the database as the service does, a writer and a second
// connection, and writes rows for ever, printing each id once committed.
[[maybe_unused]] const bool holder = [] {
  const char* path = std::getenv(kHolderVariable);
  if (!path) return false;
  kit::Database writer(path, {.writeAheadLog = true});
  kit::Database reader(path, {.writeAheadLog = true});
  if (!writer.open() || !writer.executeUpdate("CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, body TEXT)") ||
      !reader.open() || !reader.intForQuery("SELECT COUNT(*) FROM t"))
    std::_Exit(3);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int64_t id = 1; std::chrono::steady_clock::now() < until; ++id) {
    if (!writer.executeUpdate("INSERT INTO t (id, body) VALUES (?, ?)", {id, std::string(200, 'x')})) std::_Exit(4);
    std::printf("%lld\n", static_cast<long long>(id));
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::_Exit(0);
}();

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

  // Read where they lie, the same rows give the same values, and reading
  // stops when asked to.
  std::vector<Value> seen;
  ASSERT_TRUE(db.forEachRow("SELECT id, name, n, r, b FROM t ORDER BY id", {}, [&](const kit::Row& row) {
    EXPECT_EQ(row.columns(), 5);
    EXPECT_EQ(row.object(), first);  // before a number is read as text, which may convert it
    EXPECT_EQ(row.integer(0), 1);
    EXPECT_TRUE(row.isText(1));
    EXPECT_EQ(row.text(1), "O'Brien'); DROP TABLE t;--");
    EXPECT_FALSE(row.isText(2));
    EXPECT_EQ(row.text(2), "42");
    seen.push_back(row.value(4));
    return false;
  }));
  EXPECT_EQ(seen, std::vector<Value>{Value::binary({0, 255})});
  ASSERT_TRUE(db.forEachRow("SELECT name FROM t WHERE id = 2", {}, [&](const kit::Row& row) {
    EXPECT_TRUE(row.text(0).empty());
    EXPECT_TRUE(row.value(0).is_null());
    return true;
  }));
}

TEST_F(DatabaseTest, ValueSizesComeFromTheRowsWithoutTheirValues) {
  kit::Database db(file());
  ASSERT_TRUE(db.open());
  ASSERT_TRUE(db.executeUpdate("CREATE TABLE t (id INTEGER PRIMARY KEY, body)"));
  const std::string large(3 << 20, 'x');  // past a page: its bytes lie in overflow pages
  const std::vector<Value> bodies{"短", large, Value::binary({1, 2, 3}), nullptr, 42};
  for (size_t i = 0; i < bodies.size(); ++i)
    ASSERT_TRUE(db.executeUpdate("INSERT INTO t (id, body) VALUES (?, ?)", {i + 1, bodies[i]}));
  // A row that is gone, or holds no text or blob, has none, and does not
  // stop the rows after it.
  EXPECT_EQ(db.valueSizes("t", "body", {2, 1, 9, 4, 5, 3}), (std::vector<int64_t>{3 << 20, 3, 0, 0, 0, 3}));
  EXPECT_EQ(db.valueSizes("t", "body", {}), std::vector<int64_t>{});
  EXPECT_FALSE(db.valueSizes("none", "body", {1}));
  EXPECT_TRUE(db.lastError());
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

// Statements are kept prepared between calls: a kept one holds no lock and
// no binding after its call, whether it succeeded or failed.
TEST_F(DatabaseTest, RepeatedStatementsHoldNoLockBetweenCalls) {
  kit::Database a(file()), b(file());
  ASSERT_TRUE(a.open());
  ASSERT_TRUE(b.open());
  ASSERT_TRUE(a.executeUpdate("CREATE TABLE t (a UNIQUE)"));
  const char* insert = "INSERT INTO t (a) VALUES (?)";
  const char* count = "SELECT COUNT(*) FROM t";
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(a.executeUpdate(insert, {i}));
    EXPECT_FALSE(a.executeUpdate(insert, {i}));  // the same statement failing on its constraint
    ASSERT_EQ(a.intForQuery(count), 2 * i - 1);
    // A reader's lock left behind would make this write fail as busy.
    ASSERT_TRUE(b.executeUpdate(insert, {100 + i})) << b.lastError()->failureReason;
    EXPECT_EQ(a.intForQuery(count), 2 * i);
  }
  EXPECT_FALSE(a.executeUpdate(insert, {}));  // a kept statement still checks its arguments
  a.close();
  ASSERT_TRUE(a.open());
  EXPECT_EQ(a.intForQuery(count), 6);
}

// Past the bound of kept statements the one used longest ago makes room:
// statements in steady use and those passing through all keep answering.
TEST_F(DatabaseTest, ManyDistinctStatementsKeepAnsweringPastTheKeptBound) {
  kit::Database db(file());
  ASSERT_TRUE(db.open());
  ASSERT_TRUE(db.executeUpdate("CREATE TABLE t (a)"));
  const char* insert = "INSERT INTO t (a) VALUES (?)";
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 150; ++i) {
      ASSERT_TRUE(db.executeUpdate(insert, {i}));
      // A text of its own each time within a round, the same texts next round.
      const auto n = db.intForQuery("SELECT COUNT(*) + " + std::to_string(i) + " FROM t WHERE a = ?", {i});
      ASSERT_EQ(n, round + 1 + i) << round << " " << i;
    }
  EXPECT_FALSE(db.executeUpdate(insert, {1, 2}));
  EXPECT_EQ(db.intForQuery("SELECT COUNT(*) FROM t"), 450);
}

TEST_F(DatabaseTest, TheFileIsTheOwnersOnly) {
  kit::Database db(file());
  ASSERT_TRUE(db.open());
  ASSERT_TRUE(db.executeUpdate("CREATE TABLE t (a)"));
  db.close();
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  kit::Database logged(dataRoot() / "w.sqlite", {.writeAheadLog = true});
  ASSERT_TRUE(logged.open());
  ASSERT_TRUE(logged.executeUpdate("CREATE TABLE t (a)"));
  ASSERT_EQ(::stat((dataRoot() / "w.sqlite-wal").c_str(), &st), 0);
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

// Another process (a sqlite3 shell for a look) opening the database while
// the holder runs must not take its live journal for an abandoned one: after
// the holder is killed, every write it acknowledged is in the file.
TEST_F(DatabaseTest, AnOutsideReaderLeavesTheHoldersJournalAlone) {
  const std::string variable = std::string(kHolderVariable) + "=" + file().string();
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(const_cast<char*>(variable.c_str()));
  env.push_back(nullptr);
  char self[] = "/proc/self/exe";
  char* argv[] = {self, nullptr};
  int acks[2];
  ASSERT_EQ(::pipe(acks), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(acks[1], STDOUT_FILENO);
    ::close(acks[0]);
    ::execve(self, argv, env.data());
    ::_exit(127);
  }
  ::close(acks[1]);
  FILE* in = ::fdopen(acks[0], "r");
  std::set<int64_t> acknowledged;
  auto readAcks = [&](size_t until) {
    long long id = 0;
    while (acknowledged.size() < until && std::fscanf(in, "%lld", &id) == 1) acknowledged.insert(id);
  };
  readAcks(20);
  ASSERT_EQ(acknowledged.size(), 20u) << "the holder stopped early";
  {
    kit::Database outside(file());
    ASSERT_TRUE(outside.open());
    EXPECT_GE(outside.intForQuery("SELECT COUNT(*) FROM t").value_or(0), 20);
  }
  readAcks(120);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  readAcks(SIZE_MAX);  // what was acknowledged before the kill
  ::fclose(in);
  ASSERT_GE(acknowledged.size(), 120u);

  kit::Database after(file());
  ASSERT_TRUE(after.open());
  auto rows = after.executeQuery("SELECT id FROM t");
  ASSERT_TRUE(rows);
  std::set<int64_t> stored;
  for (const Value& row : *rows) stored.insert(kit::integerValue(row["id"]));
  size_t missing = 0;
  for (int64_t id : acknowledged) missing += stored.count(id) ? 0 : 1;
  EXPECT_EQ(missing, 0u) << "of " << acknowledged.size() << " acknowledged writes";
  auto check = after.executeQuery("PRAGMA integrity_check");
  ASSERT_TRUE(check && !check->empty());
  EXPECT_EQ(kit::stringValue(check->front().begin().value()), "ok");
}

}  // namespace
