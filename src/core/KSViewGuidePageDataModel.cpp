/*
 * Keeps the marks of shown guides in a database table and reads them back. Nothing is cached: each
 * lookup fetches the table's rows anew and searches them in memory. Lookup and change use the same
 * search, so both agree on whether a key has a row.
 */
#include "core/KSViewGuidePageDataModel.h"

#include <vector>

#include "core/KSDBManager.h"

namespace {

constexpr const char* kClassNameColumn = "GuidePageShowClassName";
constexpr const char* kDidShownColumn = "didShown";

// The result points into the caller's rows, so it is valid only while that vector lives unchanged.
// Rows without a text key are skipped.
const kit::Value* rowForKey(const std::vector<kit::Value>& rows, const std::string& key) {
  for (const kit::Value& row : rows) {
    auto it = row.find(kClassNameColumn);
    if (it != row.end() && it->is_string() && it->get<std::string>() == key) return &row;
  }
  return nullptr;
}

// Accepts the mark as a boolean, number or text; null and other texts, even "true", count as not
// shown.
bool truthy(const kit::Value& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string()) return v.get<std::string>() == "1" || v.get<std::string>() == "YES";
  return false;
}

}  // namespace

bool KSViewGuidePageDataModel::queryGuidePageHasShownForKey(const std::string& key) {
  auto rows = KSDBManager::sharedInstance()->queryTable(tableName());
  const kit::Value* row = rowForKey(rows, key);
  if (!row) return false;
  auto it = row->find(kDidShownColumn);
  return it != row->end() && truthy(*it);
}

bool KSViewGuidePageDataModel::queryHaveEverShownGuidePage() {
  return KSDBManager::sharedInstance()->getRecordCountForTable(tableName()) != 0;
}

bool KSViewGuidePageDataModel::deleteAllInT_GuidePageShow() {
  return KSDBManager::sharedInstance()->deleteInTable(tableName());
}

bool KSViewGuidePageDataModel::changeValueAs(bool value, const std::string& key) {
  auto db = KSDBManager::sharedInstance();
  auto rows = db->queryTable(tableName());
  if (rowForKey(rows, key)) {
    kit::Value changes = kit::Value::object();
    changes[kDidShownColumn] = value;
    return db->updateForTable(tableName(), changes, std::string("where ") + kClassNameColumn + "=?", {key});
  }
  kit::Value row = kit::Value::object();
  row[kClassNameColumn] = key;
  row[kDidShownColumn] = value;
  return db->insertIntoTable(tableName(), row);
}
