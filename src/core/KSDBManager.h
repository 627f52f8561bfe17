#pragma once
// The local database: one SQLite file under the documents folder (with a
// write-ahead log, synchronous=NORMAL), opened around every statement on one
// serial queue. Conditions are SQL text with "?" placeholders; their values
// travel as bound arguments. Table and column names come from code and must
// be plain identifiers.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/object.h"
#include "kit/foundation/value.h"
#include "kit/store/database.h"

class KSDBManager : public kit::Object {
 public:
  static std::shared_ptr<KSDBManager> sharedInstance();
  KSDBManager();  // prepares the folder and the template copy

  const std::string& databasePath() const { return databasePath_; }
  kit::DatabaseQueue& database();

  // INSERT INTO t (a,b)VALUES (?,?) in the dictionary's order; NO for an
  // empty dictionary, without touching the file.
  bool insertIntoTable(const std::string& table, const kit::Value& attributes);
  // DELETE FROM t <condition>; an empty condition deletes every row.
  bool deleteInTable(const std::string& table, const std::string& condition = {},
                     const kit::SQLArguments& arguments = {});
  // update t set a=? ,b=? <condition>; the dictionary's values bind first.
  bool updateForTable(const std::string& table, const kit::Value& attributes, const std::string& condition = {},
                      const kit::SQLArguments& arguments = {});
  // SELECT * FROM t <condition>; empty on failure.
  std::vector<kit::Value> queryTable(const std::string& table, const std::string& condition = {},
                                     const kit::SQLArguments& arguments = {});
  std::vector<kit::Value> queryTableWithCompletedFullSQLText(const std::string& sql,
                                                             const kit::SQLArguments& arguments = {});
  // SELECT COUNT(*) FROM t <condition>; 0 on failure.
  int64_t getRecordCountForTable(const std::string& table, const std::string& condition = {},
                                 const kit::SQLArguments& arguments = {});

  // The same writes queued without waiting, for callers that do not read the
  // result (error reports, guide flags, search history). They run in order
  // with every other statement, so a later query sees them.
  void insertIntoTableWithoutWaiting(const std::string& table, const kit::Value& attributes);
  void deleteInTableWithoutWaiting(const std::string& table, const std::string& condition = {},
                                   const kit::SQLArguments& arguments = {});
  void updateForTableWithoutWaiting(const std::string& table, const kit::Value& attributes,
                                    const std::string& condition = {}, const kit::SQLArguments& arguments = {});

  // Runs one statement (open, execute, close); the schema upgrade uses it.
  bool executeUpdate(const std::string& sql, const kit::SQLArguments& arguments = {});

  void copyDatabaseToDocument();

 private:
  struct Statement {
    std::string sql;
    kit::SQLArguments arguments;
  };
  // The builders' statements; nothing for a refused table, column or dictionary.
  static std::optional<Statement> insertStatement(const std::string& table, const kit::Value& attributes);
  static std::optional<Statement> deleteStatement(const std::string& table, const std::string& condition,
                                                  const kit::SQLArguments& arguments);
  static std::optional<Statement> updateStatement(const std::string& table, const kit::Value& attributes,
                                                  const std::string& condition, const kit::SQLArguments& arguments);
  bool update(const std::string& sql, const kit::SQLArguments& arguments);
  void updateWithoutWaiting(std::optional<Statement> statement);
  std::vector<kit::Value> query(const std::string& sql, const kit::SQLArguments& arguments);
  std::string databasePath_;
  std::unique_ptr<kit::DatabaseQueue> database_;
};

// True for a plain SQL identifier (letters, digits, "_", not starting with a digit).
bool KSIsPlainSQLIdentifier(const std::string& name);
