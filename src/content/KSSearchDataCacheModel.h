#pragma once
// The search history: one row of T_SearchCacheTable per searched text (the
// text is the key, whatever its data type), listed newest first. The device
// keeps the 50 newest texts of a data type.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/date.h"
#include "kit/foundation/error.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

class KSSearchDataCacheModel : public kit::Object {
 public:
  using RowList = std::vector<std::shared_ptr<KSSearchDataCacheModel>>;
  using FetchBlock = std::function<void(const kit::OptError& error, const RowList& rows)>;
  // The health-knowledge search, the only kind there is.
  static constexpr long kKnowledgeSearchType = 0;
  static constexpr size_t kKeptRows = 50;

  KSSearchDataCacheModel() = default;
  explicit KSSearchDataCacheModel(long type) : cacheDataType(type) {}

  std::string cacheText;
  std::string cacheDate;
  long cacheDataType = 0;

  // A moment as the column keeps it: UTC, "2015-03-02 08:15:30 +0000", so
  // the text orders as the time does.
  static std::string dateText(kit::Date date);
  static std::string tableName() { return "T_SearchCacheTable"; }

  // Insert-or-update by `cacheText`; then only the newest rows of the type stay.
  bool insertSearchCacheModelIntoDatabase();
  // All three columns into the rows of this text.
  bool updateInDatabase();
  bool deleteInDatebaseForType(long type);
  bool clearUpAllHistorySeachCache() { return deleteInDatebaseForType(cacheDataType); }
  // The rows of this object's type, newest first; an empty history gives the
  // "NOData" error with no rows. The block runs before the call returns.
  void fetchAllHistorySearchCacheModelsWithFinishedBlock(const FetchBlock& finished);

  void setValuesForKeysWithDBDictionary(const kit::Value& row);
  kit::Value convertToDictionary() const;
  std::string description() const { return convertToDictionary().dump(); }
};
