/*
 * Stores searched texts in the local database and reads them back as model objects. A save looks
 * the text up, inserts or updates its row, gives a repeated text the top row id and then trims the
 * type's history. Reading sorts by the same date and row id as the trim, so the rows listed first
 * are the ones kept longest. The caller fills in cacheDate before saving, since the save writes
 * the fields as they stand.
 */
#include "content/KSSearchDataCacheModel.h"

#include "core/KSDBManager.h"
#include "kit/foundation/date_formatter.h"

std::string KSSearchDataCacheModel::dateText(kit::Date date) {
  kit::DateFormatter formatter = kit::DateFormatter::wire("yyyy-MM-dd HH:mm:ss");
  // The zone must be UTC, because the offset added below is fixed text and not worked out from the
  // date.
  formatter.setTimeZone("UTC");
  return formatter.stringFromDate(date) + " +0000";
}

bool KSSearchDataCacheModel::insertSearchCacheModelIntoDatabase() {
  auto db = KSDBManager::sharedInstance();
  // Asked before the write, since afterwards the row exists in both cases. The text alone decides,
  // so a repeat under another type updates the same row.
  const bool fresh = db->queryTable(tableName(), "where cacheText=?", {cacheText}).empty();
  const bool stored = fresh ? db->insertIntoTable(tableName(), convertToDictionary()) : updateInDatabase();
  // With row ids up to 7, a repeated text in row 3 moves to row 8.
  if (stored && !fresh) {
    // Dates have one-second steps: a repeat within the same second ties with
    // the row on top, and the row id breaks the tie. The repeated text takes
    // the newest row id, so it comes first as a new text would.
    db->executeUpdate(
        "UPDATE T_SearchCacheTable SET rowid=(SELECT max(rowid)+1 FROM T_SearchCacheTable) "
        "where rowid=(SELECT max(rowid) FROM T_SearchCacheTable where cacheText=?)",
        {cacheText});
  }
  // The trim comes after the renumbering because it uses the row id to break ties. With 51 rows of
  // a type the inner select names 50, and the one left over is deleted.
  if (stored) {
    // Searching must not grow the table without end: the oldest texts go.
    db->deleteInTable(tableName(),
                      "where dataType=? and rowid not in (SELECT rowid FROM T_SearchCacheTable where dataType=? "
                      "order by cacheDate Desc, rowid Desc limit ?)",
                      {cacheDataType, cacheDataType, static_cast<int64_t>(kKeptRows)});
  }
  return stored;
}

bool KSSearchDataCacheModel::updateInDatabase() {
  return KSDBManager::sharedInstance()->updateForTable(tableName(), convertToDictionary(), "where cacheText=?",
                                                       {cacheText});
}

bool KSSearchDataCacheModel::deleteInDatebaseForType(long type) {
  return KSDBManager::sharedInstance()->deleteInTable(tableName(), "where dataType=?", {type});
}

void KSSearchDataCacheModel::fetchAllHistorySearchCacheModelsWithFinishedBlock(const FetchBlock& finished) {
  RowList rows;
  for (const kit::Value& row : KSDBManager::sharedInstance()->queryTable(
           tableName(), "where dataType=? order by cacheDate Desc, rowid Desc", {cacheDataType})) {
    auto model = std::make_shared<KSSearchDataCacheModel>();
    model->setValuesForKeysWithDBDictionary(row);
    rows.push_back(std::move(model));
  }
  if (!finished) return;
  // The block is called once, with either the error and an empty list or no error and the rows.
  if (rows.empty()) finished(kit::Error::make("NOData", -10, "没有搜索历史数据"), rows);
  else finished(std::nullopt, rows);
}

void KSSearchDataCacheModel::setValuesForKeysWithDBDictionary(const kit::Value& row) {
  cacheDataType = static_cast<long>(kit::integerValue(kit::objectForKey(row, "dataType")));
  cacheDate = kit::stringValue(kit::objectForKey(row, "cacheDate"));
  cacheText = kit::stringValue(kit::objectForKey(row, "cacheText"));
}

kit::Value KSSearchDataCacheModel::convertToDictionary() const {
  // The keys are the column names, and must match those read in setValuesForKeysWithDBDictionary.
  return {{"cacheText", cacheText}, {"cacheDate", cacheDate}, {"dataType", cacheDataType}};
}
