#pragma once
// The base of the health record types and of the latest-data fetcher: the
// fields every record has and the three server exchanges every record uses:
// posting one record (API 7), querying stored records (API 9) and fetching a
// record's advice (API 8). Records live on the server only; a model keeps
// what it fetched in memory.
//
// Models are made with std::make_shared: reply handlers hold them weakly.
// Every block runs on the main queue and receives the error first.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/KSUserModel.h"
#include "kit/foundation/date.h"
#include "kit/foundation/error.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"
#include "records/KSAdviceModel.h"
#include "records/KSHealthCheckType.h"

// Posts and advice: the error, then the reply dictionary.
using KSHealthDataFinishedBlock = std::function<void(const kit::OptError& error, const kit::Value& reply)>;
// The latest risk level: the error only.
using KSHealthDataLatestBlock = std::function<void(const kit::OptError& error)>;
// History queries: the error, then the records (none after an error).
template <class Record>
using KSHealthDataRecordsBlock =
    std::function<void(const kit::OptError& error, const std::vector<std::shared_ptr<Record>>& records)>;

class KSHealthDataModel : public kit::Object {
 public:
  static constexpr const char* kFetchTypeHistory = "history";
  static constexpr const char* kFetchTypeLastest = "lastest";

  KSHealthDataModel() = default;
  KSHealthDataModel(const KSHealthDataModel&) = delete;
  KSHealthDataModel& operator=(const KSHealthDataModel&) = delete;

  // The record types answer a fixed number; the base keeps what is set.
  virtual KSHealthCheckType currentType() const { return currentType_; }
  void setCurrentType(KSHealthCheckType type) { currentType_ = type; }
  virtual std::string typeName() const { return "基类"; }
  // For logs only.
  virtual std::string description() const { return typeName(); }
  // True for this class's name and for "KSHealthDataModel".
  bool isKindOfClass(std::string_view name) const;

  // "yyyy-MM-dd HH:mm:ss", as posted in `createTime` or read back from it.
  std::optional<std::string> measureTime;
  std::shared_ptr<KSAdviceModel> adviceModel;
  // The server's identifier of the record.
  std::optional<std::string> recordId;

  // Each record type reads its own keys of one record object of a query
  // reply; keys it does not read are ignored. The base reads nothing.
  virtual void setValuesForKeysWithDictionary(const kit::Value& dictionary);

  // API 7 with the given fields; `accountId` is always the current user's.
  void postHealthCheckDictionaryData(const kit::Value& fields, KSHealthDataFinishedBlock finishedBlock);
  // API 9: `recordType`, `dataType`, `accountId` and `queryJson` {pageSize,
  // currentPage, startTime, endTime}; an absent date leaves its member out.
  void fetchHealthCheckDataWithDataType(const std::string& dataType, const std::string& fetchType, int64_t pageSize,
                                        int64_t pageCount, std::optional<kit::Date> startDate,
                                        std::optional<kit::Date> endDate, KSHealthDataFinishedBlock finishedBlock);
  // A new advice becomes `adviceModel` and fetches the advice of `recordId`.
  void fetchAdviceForType(const std::string& dataType, KSHealthDataFinishedBlock finishedBlock);
  // The risk level of the newest record. The base (and every type without a
  // latest query) never calls the block.
  virtual void fetchLasetHealthDataWithFinishedBlock(KSHealthDataLatestBlock finishedBlock);

  // The query dates' text: "yyyy-MM-dd" in the Gregorian calendar with ASCII
  // digits (a member's own calendar or digits would send wrong dates).
  static std::string queryDateText(kit::Date date);
  // Records near a date: centre minus and plus 7 days, the end no later than
  // now (and the start moved to a week before now when it lies after now).
  static std::pair<kit::Date, kit::Date> historyWindowAroundDate(kit::Date centerDate);
  // The current user's account identifier, empty when nobody is signed in.
  static std::string currentAccountId();

 protected:
  // Posts one record object as `dataJson` and, when advice is wanted, takes
  // the reply's `recordId` and fetches the advice with `adviceType`; the block
  // then receives the advice fetch's outcome. A model released before the
  // post's reply calls nothing when it was to fetch advice.
  void postRecordObject(const std::string& dataType, const kit::Value& recordObject, const std::string& adviceType,
                        KSHealthDataFinishedBlock finishedBlock, bool shouldFetchAdvice);
  // The latest query of a record type: on success a new advice holding the
  // reply's `level` becomes `adviceModel`.
  void fetchLatestRiskLevel(const std::string& dataType, int64_t pageSize, KSHealthDataLatestBlock finishedBlock);
  // API 9 with fields a record type builds itself. A history reply cut at
  // the service's byte bound names where its page goes on (`nextPage`
  // beside `dataJson`): the query is sent again with it until the page is
  // whole, and the block receives the first reply holding every record of
  // the page (or the error of any of the replies).
  static void postRecordQuery(const kit::Value& fields, KSHealthDataFinishedBlock finishedBlock);
  // The advice's description for the logs' dictionaries, null without advice.
  kit::Value adviceDescription() const;
  // A new advice holding a record object's `result` and `riskLevel`.
  static std::shared_ptr<KSAdviceModel> adviceOfRecord(const kit::Value& record);

  // The records of a list of record objects, in order; elements that are not
  // objects are no records.
  template <class Record>
  static std::vector<std::shared_ptr<Record>> recordsOfList(const kit::Value& list) {
    std::vector<std::shared_ptr<Record>> records;
    if (!list.is_array()) return records;
    records.reserve(list.size());
    for (const kit::Value& element : list) {
      if (!element.is_object()) continue;
      auto record = std::make_shared<Record>();
      record->setValuesForKeysWithDictionary(element);
      records.push_back(std::move(record));
    }
    return records;
  }

  // A history reply handler for the model `weak`: an error goes to the block
  // with no records; a reply whose model is gone gives no error and no
  // records; a reply for another member's session the stale error and no
  // records; otherwise `store` keeps what it read and answers the records.
  template <class Model, class Record>
  static KSHealthDataFinishedBlock historyReplyHandler(
      std::weak_ptr<Model> weak,
      std::function<std::vector<std::shared_ptr<Record>>(Model& model, const kit::Value& dataJson)> store,
      KSHealthDataRecordsBlock<Record> finishedBlock) {
    return [weak = std::move(weak), store = std::move(store), finishedBlock = std::move(finishedBlock),
            session = KSUserModel::currentSession()](const kit::OptError& error, const kit::Value& reply) {
      if (!session) {
        if (finishedBlock) finishedBlock(kit::staleReplyError(), {});
        return;
      }
      if (error) {
        if (finishedBlock) finishedBlock(error, {});
        return;
      }
      auto self = weak.lock();
      if (!self) {
        if (finishedBlock) finishedBlock(std::nullopt, {});
        return;
      }
      const kit::Value* dataJson = kit::find(reply, "dataJson");
      auto records = store(*self, dataJson ? *dataJson : kit::Value());
      if (finishedBlock) finishedBlock(std::nullopt, records);
    };
  }

 private:
  KSHealthCheckType currentType_ = 0;
};

// The records of a paged history (`pageNum` and `content`): blood pressure,
// temperature, body composition and steps. `Record` is the derived class.
template <class Record>
class KSPagedHealthDataModel : public KSHealthDataModel {
 public:
  using Records = std::vector<std::shared_ptr<Record>>;
  using RecordsBlock = KSHealthDataRecordsBlock<Record>;

  // The records of the last successful refresh or load-more, in the server's order.
  Records cacheData;
  int64_t totalPageCount = 0;    // `pageNum` of that reply
  int64_t currentPageCount = 0;  // the page last asked for

  static std::shared_ptr<Record> allocWithNetDict(const kit::Value& dictionary) {
    auto record = std::make_shared<Record>();
    record->setValuesForKeysWithDictionary(dictionary);
    return record;
  }

 protected:
  static constexpr int64_t kRefreshPageSize = 20;
  static constexpr int64_t kWindowPageSize = 5000;
  static constexpr int64_t kLatestPageSize = 5000;

  // The newest page: page 1 of 20, no dates.
  void refreshHistory(const std::string& dataType, RecordsBlock finishedBlock) {
    currentPageCount = 1;
    queryHistory(dataType, kRefreshPageSize, std::nullopt, std::nullopt, std::move(finishedBlock));
  }
  // The records near a date, which replace the cache.
  void loadMoreHistory(const std::string& dataType, kit::Date centerDate, RecordsBlock finishedBlock) {
    auto [start, end] = historyWindowAroundDate(centerDate);
    currentPageCount = 1;
    queryHistory(dataType, kWindowPageSize, start, end, std::move(finishedBlock));
  }

 protected:
  // Keeps a history page's records and page count; answers the records.
  Records storeHistoryPage(const kit::Value& dataJson) {
    totalPageCount = kit::integerValue(kit::objectForKey(dataJson, "pageNum"));
    const kit::Value* content = kit::find(dataJson, "content");
    cacheData = recordsOfList<Record>(content ? *content : kit::Value());
    return cacheData;
  }
  // The handler of a history reply for this model.
  KSHealthDataFinishedBlock historyPageHandler(RecordsBlock finishedBlock) {
    return historyReplyHandler<Record, Record>(
        weakAs<Record>(), [](Record& self, const kit::Value& dataJson) { return self.storeHistoryPage(dataJson); },
        std::move(finishedBlock));
  }

 private:
  void queryHistory(const std::string& dataType, int64_t pageSize, std::optional<kit::Date> start,
                    std::optional<kit::Date> end, RecordsBlock finishedBlock) {
    fetchHealthCheckDataWithDataType(dataType, kFetchTypeHistory, pageSize, 1, start, end,
                                     historyPageHandler(std::move(finishedBlock)));
  }
};
