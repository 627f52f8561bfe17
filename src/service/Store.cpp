#include "service/Store.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>

#include "kit/foundation/paths.h"
#include "kit/foundation/property_list.h"

namespace service {

namespace {

// Reading connections opened on demand at most (each keeps a page cache).
constexpr size_t kMaxReaders = 64;

// Batches one writer commits in a row before another waiting writer takes
// over: each round delays the first writer's own answer by one commit.
constexpr int kRoundsPerLeader = 4;

// How often commits are copied into the file while writes go on: each
// checkpoint's syncs hold up the commits beside it, so many small ones keep
// the slowest commits shorter than a few large ones.
constexpr std::chrono::milliseconds kCheckpointEvery{50};

std::string failure(kit::Database& db, std::string_view sql) {
  const auto& e = db.lastError();
  std::string text = e ? e->failureReason : std::string("unknown failure");
  return text + " in: " + std::string(sql.substr(0, 120));
}

bool configure(kit::Database& db, bool writer, std::string* error) {
  if (!db.open()) {
    if (error) *error = db.lastError() ? db.lastError()->failureReason : "cannot open";
    return false;
  }
  auto pragma = [&](std::string_view sql) {
    if (!db.executeQuery(sql)) {
      if (error) *error = failure(db, sql);
      return false;
    }
    return true;
  };
  if (writer && !pragma("PRAGMA journal_mode=WAL")) return false;
  // Checkpoints run beside the writer (Store::open), not inside a commit;
  // this one is only the bound should they fall behind.
  if (writer && !pragma("PRAGMA wal_autocheckpoint=8000")) return false;
  // A reader keeps few pages: up to kMaxReaders of them read records of
  // megabytes, and a page cache, once filled, is held until its connection
  // closes. The system's file cache holds what they share.
  if (!writer && !pragma("PRAGMA cache_size=-256")) return false;
  return pragma("PRAGMA synchronous=NORMAL") && pragma("PRAGMA foreign_keys=ON");
}

}  // namespace

void Sql::exec(std::string_view sql, const kit::SQLArguments& args) {
  counted();
  if (!db_.executeUpdate(sql, args)) throw StoreFailure(failure(db_, sql));
}

std::vector<kit::Value> Sql::rows(std::string_view sql, const kit::SQLArguments& args) {
  counted();
  auto r = db_.executeQuery(sql, args);
  if (!r) throw StoreFailure(failure(db_, sql));
  return std::move(*r);
}

void Sql::eachRow(std::string_view sql, const kit::SQLArguments& args,
                  const std::function<bool(const kit::Row&)>& row) {
  counted();
  if (!db_.forEachRow(sql, args, row)) throw StoreFailure(failure(db_, sql));
}

kit::Value Sql::row(std::string_view sql, const kit::SQLArguments& args) {
  auto r = rows(sql, args);
  return r.empty() ? kit::Value() : std::move(r.front());
}

int64_t Sql::integer(std::string_view sql, const kit::SQLArguments& args) {
  kit::Value r = row(sql, args);
  return r.is_object() && !r.empty() ? kit::integerValue(r.begin().value()) : 0;
}

std::vector<int64_t> Sql::valueSizes(const char* table, const char* column, const std::vector<int64_t>& rows) {
  counted();
  auto sizes = db_.valueSizes(table, column, rows);
  if (!sizes) throw StoreFailure(failure(db_, std::string("sizes of ") + table + "." + column));
  return std::move(*sizes);
}

int64_t Sql::insert(std::string_view sql, const kit::SQLArguments& args) {
  exec(sql, args);
  return db_.lastInsertRowId();
}

Store::Store(std::filesystem::path file, int readers)
    : file_(std::move(file)),
      readerCount_(readers < 1 ? 1 : readers),
      maxReaders_(std::max<size_t>(kMaxReaders, readerCount_)) {}

Store::~Store() { close(); }

bool Store::open(const std::filesystem::path& schemaScripts, std::string* error) {
  if (!kit::paths::ensureFolder(file_.parent_path())) {
    if (error) *error = "cannot create " + file_.parent_path().string();
    return false;
  }
  writer_ = std::make_unique<kit::Database>(file_);
  if (!configure(*writer_, true, error)) return false;

  kit::OptError readError;
  kit::Value scripts = kit::readPropertyListFile(schemaScripts, &readError);
  if (!scripts.is_array()) {
    if (error) *error = "unreadable schema scripts " + schemaScripts.string();
    return false;
  }
  try {
    for (const kit::Value& step : scripts) {
      const kit::Value* version = kit::find(step, "Version");
      const kit::Value* statements = kit::find(step, "Statements");
      if (!version || !version->is_number_integer() || !statements || !statements->is_array())
        throw StoreFailure("a schema step without Version or Statements");
      const int64_t v = version->get<int64_t>();
      if (v <= schemaVersion()) continue;
      write([&](Sql& sql) {
        for (const kit::Value& s : *statements) sql.exec(s.get<std::string>());
        // PRAGMA takes no bound argument; the number comes from our own file.
        sql.exec("PRAGMA user_version = " + std::to_string(v));
      });
    }
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }

  // A reader given back never allocates: it may be given back as a
  // failure for want of memory unwinds.
  idle_.reserve(maxReaders_);
  for (int i = 0; i < readerCount_; ++i) {
    auto db = std::make_unique<kit::Database>(file_);
    if (!configure(*db, false, error)) return false;
    idle_.push_back(db.get());
    readers_.push_back(std::move(db));
  }
  checkpoints_ = std::make_unique<kit::Database>(file_);
  if (!configure(*checkpoints_, false, error)) return false;
  stopCheckpoints_ = false;
  committed_ = false;
  checkpointer_ = std::thread([this] {
    std::unique_lock lock(checkpointMutex_);
    for (;;) {
      // Asleep while nothing is written.
      checkpointWake_.wait(lock, [this] { return stopCheckpoints_ || committed_; });
      if (stopCheckpoints_ || checkpointWake_.wait_for(lock, kCheckpointEvery, [this] { return stopCheckpoints_; }))
        break;
      committed_ = false;
      lock.unlock();
      bool done = true;
      try {
        checkpoints_->executeQuery("PRAGMA wal_checkpoint(PASSIVE)");
      } catch (const std::bad_alloc&) {
        done = false;  // memory ran out: tried again a while later
      }
      lock.lock();
      committed_ = committed_ || !done;
    }
  });
  return true;
}

void Store::close() {
  if (checkpointer_.joinable()) {
    {
      std::lock_guard lock(checkpointMutex_);
      stopCheckpoints_ = true;
    }
    checkpointWake_.notify_all();
    checkpointer_.join();
  }
  checkpoints_.reset();
  {
    std::unique_lock lock(poolMutex_);
    poolChanged_.wait(lock, [this] { return idle_.size() == readers_.size() && opening_ == 0; });
    idle_.clear();
    readers_.clear();
  }
  std::lock_guard lock(writeMutex_);
  if (writer_) {
    // Fold the journal back into the file so a copy of the file alone is
    // whole; with no memory for it, the next start does.
    try {
      writer_->executeQuery("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const std::bad_alloc&) {
    }
    writer_.reset();
  }
}

Store::Work Store::writerWork() const {
  return {statements_.load(std::memory_order_relaxed), rows_.load(std::memory_order_relaxed)};
}

size_t Store::waiting() {
  std::lock_guard lock(queueMutex_);
  return queue_.size();
}

int Store::schemaVersion() {
  std::lock_guard lock(writeMutex_);
  auto v = writer_ ? writer_->intForQuery("PRAGMA user_version") : std::nullopt;
  return v ? static_cast<int>(*v) : 0;
}

void Store::read(const std::function<void(Sql&)>& block) {
  kit::Database* db = nullptr;
  bool opening = false;
  {
    std::unique_lock lock(poolMutex_);
    // Past the configured readers the pool grows instead of making readers
    // queue: a waiting reader costs a wake-up, which a loaded machine makes
    // slow, and a blocked queue behind one preempted reader makes the tail.
    poolChanged_.wait(
        lock, [this] { return !idle_.empty() || readers_.empty() || readers_.size() + opening_ < maxReaders_; });
    if (readers_.empty()) throw StoreFailure("the store is closed");
    if (!idle_.empty()) {
      db = idle_.back();
      idle_.pop_back();
    } else {
      ++opening_;
      opening = true;
    }
  }
  if (opening) {
    // However opening ends it is counted done: closing waits for none.
    std::unique_ptr<kit::Database> fresh;
    std::string error;
    bool ok = false;
    std::exception_ptr failed;
    try {
      fresh = std::make_unique<kit::Database>(file_);
      ok = configure(*fresh, false, &error);
    } catch (...) {
      failed = std::current_exception();
    }
    std::lock_guard lock(poolMutex_);
    --opening_;
    if (!ok) {
      poolChanged_.notify_all();
      if (failed) std::rethrow_exception(failed);
      throw StoreFailure("cannot open a reader: " + error);
    }
    db = fresh.get();
    readers_.push_back(std::move(fresh));
  }
  struct Return {
    Store* store;
    kit::Database* db;
    ~Return() {
      {
        std::lock_guard lock(store->poolMutex_);
        store->idle_.push_back(db);
      }
      store->poolChanged_.notify_all();
    }
  } giveBack{this, db};
  Sql sql(*db);
  block(sql);
}

void Store::write(const std::function<void(Sql&)>& block) {
  Pending mine{&block};
  std::unique_lock lock(queueMutex_);
  queue_.push_back(&mine);
  if (committing_) {
    mine.wake.wait(lock, [&mine] { return mine.done || mine.lead; });
    if (mine.done) {
      if (mine.error) std::rethrow_exception(mine.error);
      return;
    }
  }
  // Ours to commit: every block waiting, ours among them. Blocks that queue
  // meanwhile are committed next by this thread, which holds a processor
  // now, for a few rounds; then the first of them takes over, woken alone
  // (on a busy machine a woken thread waits for a processor).
  committing_ = true;
  for (int round = 1;; ++round) {
    std::vector<Pending*> batch;
    batch.swap(queue_);
    lock.unlock();
    try {
      commitTogether(batch);
    } catch (...) {
      // A failure past the blocks' own (no memory to roll back): each
      // block hears it, and the queue goes on; the transaction left open
      // is rolled back before the next.
      const auto e = std::current_exception();
      for (Pending* p : batch)
        if (!p->error) p->error = e;
    }
    lock.lock();
    // Notified under the lock: a waiter cannot see its flag, return and take
    // its Pending away before the notification is through.
    for (Pending* p : batch) {
      if (p == &mine) continue;
      p->done = true;
      p->wake.notify_one();
    }
    if (queue_.empty()) {
      committing_ = false;
      break;
    }
    if (round == kRoundsPerLeader) {
      queue_.front()->lead = true;
      queue_.front()->wake.notify_one();
      break;
    }
  }
  lock.unlock();
  if (mine.error) std::rethrow_exception(mine.error);
}

void Store::commitTogether(const std::vector<Pending*>& batch) {
  std::lock_guard lock(writeMutex_);
  auto failAll = [&](std::exception_ptr e) {
    for (Pending* p : batch) p->error = e;
  };
  if (!writer_) return failAll(std::make_exception_ptr(StoreFailure("the store is closed")));
  Sql sql(*writer_, &statements_);
  struct Rows {
    Store& store;
    const int64_t before = store.writer_->totalChanges();
    ~Rows() { store.rows_.fetch_add(static_cast<uint64_t>(store.writer_->totalChanges() - before)); }
  } rows{*this};
  try {
    // A batch before failed without its rollback (memory ran out).
    if (writer_->inTransaction()) sql.exec("ROLLBACK");
    sql.exec("BEGIN IMMEDIATE");
  } catch (...) {
    return failAll(std::current_exception());
  }
  const bool alone = batch.size() == 1;
  for (Pending* p : batch) {
    try {
      if (!alone) sql.exec("SAVEPOINT block");
      (*p->block)(sql);
      if (!alone) sql.exec("RELEASE block");
    } catch (...) {
      p->error = std::current_exception();
      // A failure that ended the transaction took the others' work with it.
      if (alone || !writer_->executeUpdate("ROLLBACK TO block") || !writer_->executeUpdate("RELEASE block")) {
        writer_->executeUpdate("ROLLBACK");
        return failAll(p->error);
      }
    }
  }
  try {
    sql.exec("COMMIT");
    std::lock_guard lock(checkpointMutex_);
    if (!committed_) {
      committed_ = true;
      checkpointWake_.notify_one();
    }
  } catch (...) {
    const auto e = std::current_exception();
    writer_->executeUpdate("ROLLBACK");
    for (Pending* p : batch)
      if (!p->error) p->error = e;
  }
}

}  // namespace service
