#include "kit/store/database.h"

#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cctype>

#include "kit/runtime/dispatch.h"
#include "kit/runtime/thread_check.h"

namespace kit {

namespace {

// Each open reads the whole log back, and a log that is only ever
// checkpointed passively never restarts while connections come and go:
// past this many frames it is checkpointed and emptied.
constexpr int kWriteAheadLogFrames = 128;

int checkpointLongLog(void*, sqlite3* db, const char* name, int frames) {
  if (frames >= kWriteAheadLogFrames) sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  return SQLITE_OK;
}

bool blank(std::string_view s) {
  for (char c : s)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

// Statements kept prepared per connection, by their text; past this many the
// one used longest ago is finalised, so statements in steady use stay
// prepared however many others (a schema, a seed) passed through before.
constexpr size_t kCachedStatements = 64;

// A statement is reset (cached) or finalised (not cached) on every path out,
// so none holds a lock or a binding past its call.
struct Statement {
  sqlite3_stmt* stmt = nullptr;
  bool cached = false;
  ~Statement() {
    if (!cached) {
      sqlite3_finalize(stmt);
    } else {
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
    }
  }
};

}  // namespace

Database::Database(std::filesystem::path path, DatabaseOptions options) : path_(std::move(path)), options_(options) {}

Database::~Database() { close(); }

void Database::fail(std::string reason, int code) {
  lastError_ = Error::make(kSQLiteErrorDomain, code, "数据库操作失败", std::move(reason));
}

bool Database::open() {
  if (db_) return true;
  // Only SQLite opens the file: closing a descriptor of our own would drop
  // every POSIX lock this process holds on it, SQLite's own among them, and
  // another process would then take the live journal for an abandoned one.
  struct stat before {};
  const bool existed = ::stat(path_.c_str(), &before) == 0;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    fail(db ? sqlite3_errmsg(db) : "cannot open", rc);
    sqlite3_close(db);
    return false;
  }
  // A new file is the owner's only; SQLite gives its journals the same mode.
  if (!existed && ::chmod(path_.c_str(), 0600) != 0) {
    fail(fmt::format("cannot restrict {}", path_.string()), SQLITE_CANTOPEN);
    sqlite3_close(db);
    return false;
  }
  sqlite3_busy_timeout(db, 2000);
  if (options_.writeAheadLog) {
    // The journal mode stays with the file; synchronous is per connection.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_wal_hook(db, checkpointLongLog, nullptr);
  }
  db_ = db;
  return true;
}

void Database::close() {
  if (!db_) return;
  for (auto& [text, kept] : statements_) sqlite3_finalize(kept.stmt);
  statements_.clear();
  recent_.clear();
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

int Row::columns() const { return sqlite3_column_count(stmt_); }

bool Row::isText(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_TEXT; }

std::string_view Row::text(int column) const {
  // The bytes are asked after the text, which may convert them (a number).
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : std::string_view();
}

int64_t Row::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

Value Row::value(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER: return static_cast<int64_t>(sqlite3_column_int64(stmt_, column));
    case SQLITE_FLOAT: return sqlite3_column_double(stmt_, column);
    case SQLITE_TEXT: return std::string(text(column));
    case SQLITE_BLOB: {
      const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
      const int n = sqlite3_column_bytes(stmt_, column);
      return Value::binary(std::vector<uint8_t>(p, p + n));
    }
    default: return nullptr;
  }
}

Value Row::object() const {
  Value row = Value::object();
  for (int c = 0, n = columns(); c < n; ++c) {
    const char* name = sqlite3_column_name(stmt_, c);
    row[name ? name : ""] = value(c);
  }
  return row;
}

bool Database::run(std::string_view sql, const SQLArguments& args, const std::function<bool(const Row&)>* take) {
  lastError_.reset();
  if (!db_) {
    fail("the database is not open", SQLITE_MISUSE);
    return false;
  }
  Statement s;
  int rc = SQLITE_OK;
  if (auto found = statements_.find(sql); found != statements_.end()) {
    s.stmt = found->second.stmt;
    s.cached = true;
    recent_.splice(recent_.begin(), recent_, found->second.use);
  } else {
    const char* tail = nullptr;
    rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &s.stmt, &tail);
    if (rc != SQLITE_OK || !s.stmt) {
      fail(rc != SQLITE_OK ? sqlite3_errmsg(db_) : "empty statement", rc != SQLITE_OK ? rc : SQLITE_MISUSE);
      return false;
    }
    if (tail && !blank(std::string_view(tail, sql.data() + sql.size() - tail))) {
      fail("more than one statement in one call", SQLITE_MISUSE);
      return false;
    }
    if (statements_.size() >= kCachedStatements) {
      auto oldest = statements_.find(*recent_.back());
      sqlite3_finalize(oldest->second.stmt);
      recent_.pop_back();
      statements_.erase(oldest);
    }
    // Kept whole or not at all: memory running out midway leaves the cache
    // as it was, and the statement to be let go.
    std::string text(sql);
    recent_.push_front(nullptr);
    try {
      auto kept = statements_.emplace(std::move(text), Kept{s.stmt, recent_.begin()}).first;
      recent_.front() = &kept->first;
    } catch (...) {
      recent_.pop_front();
      throw;
    }
    s.cached = true;
  }
  const int expected = sqlite3_bind_parameter_count(s.stmt);
  if (expected != static_cast<int>(args.size())) {
    fail(fmt::format("the statement takes {} arguments, {} given", expected, args.size()), SQLITE_RANGE);
    return false;
  }
  for (int i = 0; i < expected; ++i) {
    const Value& v = args[static_cast<size_t>(i)];
    const int at = i + 1;
    switch (v.type()) {
      case Value::value_t::null: rc = sqlite3_bind_null(s.stmt, at); break;
      case Value::value_t::boolean: rc = sqlite3_bind_int(s.stmt, at, v.get<bool>() ? 1 : 0); break;
      case Value::value_t::number_integer:
      case Value::value_t::number_unsigned: rc = sqlite3_bind_int64(s.stmt, at, integerValue(v)); break;
      case Value::value_t::number_float: rc = sqlite3_bind_double(s.stmt, at, v.get<double>()); break;
      case Value::value_t::string: {
        const auto& t = v.get_ref<const std::string&>();
        rc = sqlite3_bind_text64(s.stmt, at, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
      }
      case Value::value_t::binary: {
        const auto& b = v.get_binary();
        rc = sqlite3_bind_blob64(s.stmt, at, b.data(), b.size(), SQLITE_TRANSIENT);
        break;
      }
      default: {
        // Dictionaries and arrays are stored as their JSON text.
        std::string t = jsonText(v);
        rc = sqlite3_bind_text64(s.stmt, at, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
      }
    }
    if (rc != SQLITE_OK) {
      fail(sqlite3_errmsg(db_), rc);
      return false;
    }
  }
  for (;;) {
    rc = sqlite3_step(s.stmt);
    if (rc == SQLITE_DONE) return true;
    if (rc != SQLITE_ROW) {
      fail(sqlite3_errmsg(db_), rc);
      return false;
    }
    if (take && !(*take)(Row(s.stmt))) return true;
  }
}

bool Database::executeUpdate(std::string_view sql, const SQLArguments& args) { return run(sql, args, nullptr); }

std::optional<std::vector<Value>> Database::executeQuery(std::string_view sql, const SQLArguments& args) {
  std::vector<Value> rows;
  const std::function<bool(const Row&)> take = [&rows](const Row& row) {
    rows.push_back(row.object());
    return true;
  };
  if (!run(sql, args, &take)) return std::nullopt;
  return rows;
}

bool Database::forEachRow(std::string_view sql, const SQLArguments& args, const std::function<bool(const Row&)>& row) {
  return run(sql, args, &row);
}

std::optional<int64_t> Database::intForQuery(std::string_view sql, const SQLArguments& args) {
  auto rows = executeQuery(sql, args);
  if (!rows || rows->empty() || rows->front().empty()) return std::nullopt;
  return integerValue(rows->front().begin().value());
}

std::optional<std::vector<int64_t>> Database::valueSizes(const char* table, const char* column,
                                                         const std::vector<int64_t>& rows) {
  lastError_.reset();
  if (!db_) {
    fail("the database is not open", SQLITE_MISUSE);
    return std::nullopt;
  }
  std::vector<int64_t> sizes;
  sizes.reserve(rows.size());
  sqlite3_blob* blob = nullptr;
  for (int64_t row : rows) {
    // One handle moved from row to row: opening compiles a statement.
    const int rc = blob ? sqlite3_blob_reopen(blob, row) : sqlite3_blob_open(db_, "main", table, column, row, 0, &blob);
    if (rc == SQLITE_OK) {
      sizes.push_back(sqlite3_blob_bytes(blob));
      continue;
    }
    // A handle that failed to move is of no further use.
    const std::string why = sqlite3_errmsg(db_);
    sqlite3_blob_close(blob);
    blob = nullptr;
    if (rc == SQLITE_ERROR && (why.starts_with("no such rowid") || why.starts_with("cannot open value of type"))) {
      sizes.push_back(0);
      continue;
    }
    fail(why, rc);
    return std::nullopt;
  }
  sqlite3_blob_close(blob);
  return sizes;
}

int64_t Database::lastInsertRowId() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

int Database::changes() const { return db_ ? sqlite3_changes(db_) : 0; }

int64_t Database::totalChanges() const { return db_ ? sqlite3_total_changes64(db_) : 0; }
bool Database::inTransaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

struct DatabaseQueue::Impl {
  Impl(std::filesystem::path p, DatabaseOptions options)
      : database(std::move(p), options), queue("kit.store.database") {}
  Database database;
  SerialQueue queue;
};

DatabaseQueue::DatabaseQueue(std::filesystem::path path, DatabaseOptions options)
    : impl_(std::make_unique<Impl>(std::move(path), options)) {}

DatabaseQueue::~DatabaseQueue() {
  // Close on the queue's own thread, where every other use happened.
  impl_->queue.sync([this] {
    KS_ASSERT_ON(impl_->queue);
    impl_->database.close();
  });
}

const std::filesystem::path& DatabaseQueue::path() const { return impl_->database.path(); }

OptError DatabaseQueue::inDatabase(const std::function<void(Database&)>& block) {
  if (impl_->queue.isCurrent())
    return Error::make(kSQLiteErrorDomain, SQLITE_MISUSE, "数据库操作失败",
                       "a database block may not run another block of the same queue");
  return impl_->queue.sync([&] {
    KS_ASSERT_ON(impl_->queue);
    block(impl_->database);
  });
}

void DatabaseQueue::inDatabaseWithoutWaiting(std::function<void(Database&)> block) {
  impl_->queue.async([impl = impl_.get(), block = std::move(block)] {
    KS_ASSERT_ON(impl->queue);
    block(impl->database);
  });
}

}  // namespace kit
