/*
 * Builds SQL for single-table operations and runs it on one SQLite file, opening and closing the
 * database inside a block on its queue. The waiting and non-waiting writes share the same
 * statement builders, which return nothing for a refused name or dictionary. Names cannot be bound
 * as arguments, so they are checked before they are joined into the text. Conditions and full SQL
 * texts are used as they stand, so callers must pass values through the arguments.
 */
#include "core/KSDBManager.h"

#include <filesystem>

#include "kit/foundation/bundle.h"
#include "kit/foundation/paths.h"
#include "kit/foundation/shared.h"

namespace fs = std::filesystem;

// Compares with ASCII ranges, so the locale has no influence and accented letters are refused.
// "user_1" passes; "1user", "a b" and the empty text do not.
bool KSIsPlainSQLIdentifier(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

std::shared_ptr<KSDBManager> KSDBManager::sharedInstance() { return kit::SharedInstance<KSDBManager>::get(); }

KSDBManager::KSDBManager()
    : databasePath_((kit::paths::documentsFolder() / "KestovaDB" / "KestovaDB.sqlite").string()) {
  copyDatabaseToDocument();
}

// The queue is created on first use, after the constructor has had its chance to put the template
// in place.
kit::DatabaseQueue& KSDBManager::database() {
  if (!database_)
    database_ = std::make_unique<kit::DatabaseQueue>(databasePath_, kit::DatabaseOptions{.writeAheadLog = true});
  return *database_;
}

void KSDBManager::copyDatabaseToDocument() {
  const fs::path path(databasePath_);
  kit::paths::ensureFolder(path.parent_path());
  const fs::path templ = kit::Bundle::mainBundle()->pathForResource("KestovaDB", "sqlite");
  std::error_code ec;
  // An existing file is kept, since it holds the data of earlier runs. The error-code overloads do
  // not throw for file system errors, so a failed copy does not stop the constructor.
  if (!templ.empty() && !fs::exists(path, ec)) {
    if (fs::copy_file(templ, path, ec)) kit::paths::restrictFile(path);
  }
}

bool KSDBManager::update(const std::string& sql, const kit::SQLArguments& arguments) {
  // Stays false when the database does not open. The block writes to this local by reference,
  // which relies on inDatabase finishing the block before it returns.
  bool ok = false;
  database().inDatabase([&](kit::Database& db) {
    if (!db.open()) return;
    ok = db.executeUpdate(sql, arguments);
    db.close();
  });
  return ok;
}

std::vector<kit::Value> KSDBManager::query(const std::string& sql, const kit::SQLArguments& arguments) {
  // Stays empty when opening or the query fails, so callers cannot tell a failure from a query
  // without matches.
  std::vector<kit::Value> rows;
  database().inDatabase([&](kit::Database& db) {
    if (!db.open()) return;
    if (auto r = db.executeQuery(sql, arguments)) rows = std::move(*r);
    db.close();
  });
  return rows;
}

bool KSDBManager::executeUpdate(const std::string& sql, const kit::SQLArguments& arguments) {
  return update(sql, arguments);
}

std::optional<KSDBManager::Statement> KSDBManager::insertStatement(const std::string& table,
                                                                   const kit::Value& attributes) {
  if (!attributes.is_object() || attributes.empty() || !KSIsPlainSQLIdentifier(table)) return std::nullopt;
  std::string columns, marks;
  kit::SQLArguments values;
  // Columns, marks and values grow in the same pass, which keeps the nth mark paired with the nth
  // value. One refused column name drops the whole statement.
  for (const auto& [key, value] : attributes.items()) {
    if (!KSIsPlainSQLIdentifier(key)) return std::nullopt;
    // The list is still empty at the first column, so no comma leads; the value must therefore be
    // added after this test.
    if (!values.empty()) {
      columns += ",";
      marks += ",";
    }
    columns += key;
    marks += "?";
    values.push_back(value);
  }
  return Statement{"INSERT INTO " + table + " (" + columns + ")VALUES (" + marks + ")", std::move(values)};
}

std::optional<KSDBManager::Statement> KSDBManager::deleteStatement(const std::string& table,
                                                                   const std::string& condition,
                                                                   const kit::SQLArguments& arguments) {
  if (!KSIsPlainSQLIdentifier(table)) return std::nullopt;
  return Statement{"DELETE FROM " + table + " " + condition, arguments};
}

// Attributes a=1 and b=2 with the condition "where id=?" and argument 7 give "update t set a=?
// ,b=? where id=?", bound to 1, 2, 7. The space after each mark also separates the last assignment
// from the condition.
std::optional<KSDBManager::Statement> KSDBManager::updateStatement(const std::string& table,
                                                                   const kit::Value& attributes,
                                                                   const std::string& condition,
                                                                   const kit::SQLArguments& arguments) {
  if (!attributes.is_object() || attributes.empty() || !KSIsPlainSQLIdentifier(table)) return std::nullopt;
  std::string sets;
  kit::SQLArguments values;
  for (const auto& [key, value] : attributes.items()) {
    if (!KSIsPlainSQLIdentifier(key)) return std::nullopt;
    if (!values.empty()) sets += ",";
    sets += key + "=? ";
    values.push_back(value);
  }
  // Marks bind from left to right and the condition stands last in the text, so its arguments must
  // follow the new values.
  values.insert(values.end(), arguments.begin(), arguments.end());
  return Statement{"update " + table + " set " + sets + condition, std::move(values)};
}

bool KSDBManager::insertIntoTable(const std::string& table, const kit::Value& attributes) {
  auto s = insertStatement(table, attributes);
  // A refused statement stops here, before the database is opened.
  return s && update(s->sql, s->arguments);
}

bool KSDBManager::deleteInTable(const std::string& table, const std::string& condition,
                                const kit::SQLArguments& arguments) {
  auto s = deleteStatement(table, condition, arguments);
  return s && update(s->sql, s->arguments);
}

bool KSDBManager::updateForTable(const std::string& table, const kit::Value& attributes, const std::string& condition,
                                 const kit::SQLArguments& arguments) {
  auto s = updateStatement(table, attributes, condition, arguments);
  return s && update(s->sql, s->arguments);
}

void KSDBManager::insertIntoTableWithoutWaiting(const std::string& table, const kit::Value& attributes) {
  updateWithoutWaiting(insertStatement(table, attributes));
}

void KSDBManager::deleteInTableWithoutWaiting(const std::string& table, const std::string& condition,
                                              const kit::SQLArguments& arguments) {
  updateWithoutWaiting(deleteStatement(table, condition, arguments));
}

void KSDBManager::updateForTableWithoutWaiting(const std::string& table, const kit::Value& attributes,
                                               const std::string& condition, const kit::SQLArguments& arguments) {
  updateWithoutWaiting(updateStatement(table, attributes, condition, arguments));
}

void KSDBManager::updateWithoutWaiting(std::optional<Statement> statement) {
  // A refused statement is dropped without a signal, as these writes have no result to return.
  if (!statement) return;
  // The block can run after this method has returned, so it owns the statement instead of
  // referring to the local one.
  database().inDatabaseWithoutWaiting([statement = std::move(*statement)](kit::Database& db) {
    if (!db.open()) return;
    db.executeUpdate(statement.sql, statement.arguments);
    db.close();
  });
}

std::vector<kit::Value> KSDBManager::queryTable(const std::string& table, const std::string& condition,
                                                const kit::SQLArguments& arguments) {
  if (!KSIsPlainSQLIdentifier(table)) return {};
  return query("SELECT * FROM " + table + " " + condition, arguments);
}

// No identifier check applies here, because the caller supplies the whole text.
std::vector<kit::Value> KSDBManager::queryTableWithCompletedFullSQLText(const std::string& sql,
                                                                        const kit::SQLArguments& arguments) {
  return query(sql, arguments);
}

int64_t KSDBManager::getRecordCountForTable(const std::string& table, const std::string& condition,
                                            const kit::SQLArguments& arguments) {
  if (!KSIsPlainSQLIdentifier(table)) return 0;
  // A refused table, a failed open and a table without matching rows all give 0.
  int64_t count = 0;
  database().inDatabase([&](kit::Database& db) {
    if (!db.open()) return;
    // The first column as a 32-bit integer, widened.
    count =
        static_cast<int32_t>(db.intForQuery("SELECT COUNT(*) FROM " + table + " " + condition, arguments).value_or(0));
    db.close();
  });
  return count;
}
