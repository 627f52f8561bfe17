#pragma once
// The service's SQLite file: WAL journal, one serialised writer that runs
// every write as one transaction, and a pool of reading connections, so
// reads run side by side with each other and with the writer.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kit/foundation/value.h"
#include "kit/store/database.h"

namespace service {

// A statement that failed: the transaction it ran in is rolled back.
struct StoreFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One connection seen through statements that throw StoreFailure; each
// statement run adds one to `count` when given.
class Sql {
 public:
  explicit Sql(kit::Database& db, std::atomic<uint64_t>* count = nullptr) : db_(db), count_(count) {}
  void exec(std::string_view sql, const kit::SQLArguments& args = {});
  std::vector<kit::Value> rows(std::string_view sql, const kit::SQLArguments& args = {});
  // The rows one at a time; `row` answers false to stop reading.
  void eachRow(std::string_view sql, const kit::SQLArguments& args, const std::function<bool(const kit::Row&)>& row);
  // The first row, or null when there is none.
  kit::Value row(std::string_view sql, const kit::SQLArguments& args = {});
  int64_t integer(std::string_view sql, const kit::SQLArguments& args = {});  // 0 when no row
  int64_t insert(std::string_view sql, const kit::SQLArguments& args = {});   // the new row id
  // The bytes of `column`'s text in each of `rows`, unread (0 for a row gone).
  std::vector<int64_t> valueSizes(const char* table, const char* column, const std::vector<int64_t>& rows);
  int changes() const { return db_.changes(); }

 private:
  void counted() {
    if (count_) count_->fetch_add(1, std::memory_order_relaxed);
  }
  kit::Database& db_;
  std::atomic<uint64_t>* count_;
};

class Store {
 public:
  Store(std::filesystem::path file, int readers);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Opens every connection and brings the schema to the newest version of
  // `schemaScripts` (a property list: an array of {Version, Statements}),
  // each version in a transaction of its own. False with `error` on failure.
  bool open(const std::filesystem::path& schemaScripts, std::string* error);
  void close();
  const std::filesystem::path& file() const { return file_; }

  // Runs `block` on a reading connection; each statement reads its own
  // snapshot (one transaction around the block measured slower).
  void read(const std::function<void(Sql&)>& block);
  // Runs `block` inside a write transaction and returns once it is
  // committed; an exception rolls back what the block did and goes on to the
  // caller. Blocks that arrive while a commit is under way are committed
  // together, each within a savepoint of its own, so concurrent writers share
  // one commit instead of queueing for one each.
  void write(const std::function<void(Sql&)>& block);

  int schemaVersion();

  // What the writer has done since the store was made: the statements it
  // ran (transaction control included) and the rows they wrote. A request
  // costs the writer what it adds here.
  struct Work {
    uint64_t statements = 0, rows = 0;
  };
  Work writerWork() const;
  // Blocks queued for the writer that no commit has taken up yet.
  size_t waiting();

 private:
  // A block waiting in the queue; each waiter is woken on its own, when its
  // block is committed or when the commit of the blocks queued with it falls
  // to it.
  struct Pending {
    explicit Pending(const std::function<void(Sql&)>* b) : block(b) {}
    const std::function<void(Sql&)>* block;
    std::exception_ptr error;
    bool done = false;
    bool lead = false;
    std::condition_variable wake;
  };
  void commitTogether(const std::vector<Pending*>& batch);

  std::filesystem::path file_;
  int readerCount_;
  size_t maxReaders_;
  size_t opening_ = 0;
  std::mutex writeMutex_;
  std::unique_ptr<kit::Database> writer_;
  std::mutex poolMutex_;
  std::condition_variable poolChanged_;
  std::vector<std::unique_ptr<kit::Database>> readers_;
  std::vector<kit::Database*> idle_;
  std::unique_ptr<kit::Database> checkpoints_;  // its own connection, beside the writer
  std::thread checkpointer_;
  std::mutex checkpointMutex_;
  std::condition_variable checkpointWake_;
  bool stopCheckpoints_ = false;
  bool committed_ = false;  // since the last checkpoint
  std::mutex queueMutex_;
  std::vector<Pending*> queue_;
  bool committing_ = false;
  std::atomic<uint64_t> statements_{0}, rows_{0};
};

}  // namespace service
