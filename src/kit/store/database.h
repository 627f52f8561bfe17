#pragma once
// SQLite: a connection with bound positional arguments and rows read as
// ordered dictionaries, and a queue that runs every use of one database file
// on one serial thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kit/foundation/error.h"
#include "kit/foundation/value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kit {

inline constexpr const char* kSQLiteErrorDomain = "KitSQLiteErrorDomain";

using SQLArguments = std::vector<Value>;

struct DatabaseOptions {
  // Write-ahead log with synchronous=NORMAL: a commit waits for no fsync and
  // survives a crash of the application; only the last commits can be lost
  // when the power fails. Closing leaves the log for a later checkpoint (it
  // is emptied once it grows past a bound), so opening around every
  // statement stays cheap.
  bool writeAheadLog = false;
};

// A row being read, valid while the callback it is given to runs.
class Row {
 public:
  int columns() const;
  bool isText(int column) const;
  // A text's or blob's bytes; empty for NULL; a number as text, after which
  // the column may read as text.
  std::string_view text(int column) const;
  int64_t integer(int column) const;
  // Integers and reals as numbers, texts as texts, blobs as binary, NULL as null.
  Value value(int column) const;
  // The row as executeQuery gives it: a dictionary from column name to value.
  Value object() const;

 private:
  friend class Database;
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}
  sqlite3_stmt* stmt_;
};

class Database {
 public:
  explicit Database(std::filesystem::path path, DatabaseOptions options = {});
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Opens the file, creating it (mode 0600) when missing; true when already
  // open. The folder must exist.
  bool open();
  void close();
  bool isOpen() const { return db_ != nullptr; }

  // One statement. Arguments bind by position: texts as text, integers and
  // reals as numbers, booleans as 0 or 1, null as NULL, binary as a blob.
  // The argument count must match the statement's "?" count, and the text
  // must hold one statement only.
  bool executeUpdate(std::string_view sql, const SQLArguments& args = {});
  // Rows as dictionaries from column name to value (integers and reals as
  // numbers, texts as texts, blobs as binary, NULL as null); nothing on failure.
  std::optional<std::vector<Value>> executeQuery(std::string_view sql, const SQLArguments& args = {});
  // The same rows one at a time, read where they lie, without holding them
  // all: `row` answers false to stop reading. False on failure.
  bool forEachRow(std::string_view sql, const SQLArguments& args, const std::function<bool(const Row&)>& row);
  // The first column of the first row as an integer; nothing on failure or
  // when there is no row.
  std::optional<int64_t> intForQuery(std::string_view sql, const SQLArguments& args = {});
  // The size in bytes of the text or blob in `column` of each of `rows` of
  // `table`, read from the row's header without reading the value; 0 for a
  // row that is gone or holds no text or blob. Nothing on failure.
  std::optional<std::vector<int64_t>> valueSizes(const char* table, const char* column,
                                                 const std::vector<int64_t>& rows);
  int64_t lastInsertRowId() const;
  int changes() const;
  // Rows inserted, changed or deleted since the connection opened.
  int64_t totalChanges() const;
  // Whether a transaction begun is still open.
  bool inTransaction() const;

  // The error of the last failed call.
  const OptError& lastError() const { return lastError_; }

 private:
  bool run(std::string_view sql, const SQLArguments& args, const std::function<bool(const Row&)>* take);
  void fail(std::string reason, int code);
  std::filesystem::path path_;
  DatabaseOptions options_;
  sqlite3* db_ = nullptr;
  // Prepared statements by their text, reused while the connection is open;
  // past a bound the one used longest ago makes room.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct Kept {
    sqlite3_stmt* stmt;
    std::list<const std::string*>::iterator use;
  };
  std::unordered_map<std::string, Kept, TextHash, std::equal_to<>> statements_;
  std::list<const std::string*> recent_;  // texts of kept statements, most recently used first
  OptError lastError_;
};

class DatabaseQueue {
 public:
  explicit DatabaseQueue(std::filesystem::path path, DatabaseOptions options = {});
  ~DatabaseQueue();  // runs the blocks still queued first

  const std::filesystem::path& path() const;
  // Runs the block with the database on the queue's thread and waits for it.
  // Called from inside a block of the same queue it runs nothing and answers
  // an error instead of waiting forever.
  OptError inDatabase(const std::function<void(Database&)>& block);
  // Queues the block and returns at once: for writes whose result the caller
  // does not need. It runs after every block queued before it.
  void inDatabaseWithoutWaiting(std::function<void(Database&)> block);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kit
