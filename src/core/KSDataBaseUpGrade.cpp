/*
 * Brings the database schema up to date by comparing two property lists: the one shipped in the
 * bundle and the copy left by the last upgrade. checkUpGradeDataBase drives the steps, and they
 * share their results through members. Loading fills the paths, dictionaries and sorted keys, the
 * check sets the two counts, and the update loop uses the counts as indexes into the sorted keys.
 * The steps therefore work only in that order.
 */
#include "core/KSDataBaseUpGrade.h"

#include <algorithm>
#include <filesystem>

#include "core/KSDBManager.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/paths.h"
#include "kit/foundation/property_list.h"

namespace fs = std::filesystem;

// Walks both texts together and returns -1, 0 or 1. Digit runs are never converted to integers, so
// a run of any length cannot overflow. Leading zeros carry no weight: "1.02" and "1.2" give 0.
int KSNumericTextCompare(const std::string& a, const std::string& b) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      size_t ei = i, ej = j;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      // Compare by value: strip leading zeros, then length, then digits.
      size_t si = i, sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      // With leading zeros gone, the longer run is the larger number: for "9" against "10" the
      // lengths are 1 and 2, giving -1.
      if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
      if (int c = a.compare(si, ei - si, b, sj, ej - sj); c != 0) return c < 0 ? -1 : 1;
      i = ei;
      j = ej;
    } else {
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
      ++i;
      ++j;
    }
  }
  // One text is used up and all before it was equal, so the longer text sorts last: "1.2" comes
  // before "1.2.1".
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

KSDataBaseUpGrade::KSDataBaseUpGrade() = default;

std::string KSDataBaseUpGrade::getOldderDBConfigPath() {
  return (kit::paths::documentsFolder() / "KestovaDB").string();
}

bool KSDataBaseUpGrade::initVersionData() {
  nnewVersionPlistPath = kit::Bundle::mainBundle()->pathForResource("DataBaseUpGradeRecord", "plist").string();
  kit::Value newest = nnewVersionPlistPath.empty() ? kit::Value() : kit::readPropertyListFile(nnewVersionPlistPath);
  newestVersionInfoDict = newest.is_object() ? std::move(newest) : kit::Value::object();
  nnewDictAllKeysArray.clear();
  for (const auto& [key, value] : newestVersionInfoDict.items()) nnewDictAllKeysArray.push_back(key);
  std::sort(nnewDictAllKeysArray.begin(), nnewDictAllKeysArray.end(),
            [](const std::string& a, const std::string& b) { return KSNumericTextCompare(a, b) < 0; });

  oldVersionPlistPath = (fs::path(getOldderDBConfigPath()) / "DB_OldderConfig.plist").string();
  std::error_code ec;
  // Cleared first, so a repeated call cannot keep the dictionary of an earlier one when the file
  // is absent or not a dictionary.
  oldVersionInfoDict.reset();
  if (fs::exists(oldVersionPlistPath, ec)) {
    kit::Value old = kit::readPropertyListFile(oldVersionPlistPath);
    if (old.is_object()) oldVersionInfoDict = std::move(old);
  } else {
    kit::paths::ensureFolder(getOldderDBConfigPath());
  }
  return true;
}

bool KSDataBaseUpGrade::isNeedUpGrade() {
  // Only the numbers of versions are compared, not their names. Without an applied copy the old
  // count is 0, so every bundled version is due.
  oldVersionCount = oldVersionInfoDict ? static_cast<int64_t>(oldVersionInfoDict->size()) : 0;
  newVersionCount = static_cast<int64_t>(newestVersionInfoDict.size());
  return oldVersionCount < newVersionCount;
}

bool KSDataBaseUpGrade::executeDBUpdate(const std::string& sql) {
  return KSDBManager::sharedInstance()->executeUpdate(sql);
}

void KSDataBaseUpGrade::startUpdate() {
  // The old count is the index of the first version to run: with 3 applied and 5 bundled, indexes
  // 3 and 4 run. This holds only while new versions sort after all earlier ones.
  for (int64_t i = oldVersionCount; i < newVersionCount; ++i) {
    const kit::Value& statements = newestVersionInfoDict[nnewDictAllKeysArray[static_cast<size_t>(i)]];
    if (!statements.is_array()) continue;
    for (const kit::Value& sql : statements) {
      // A failing statement does not stop the rest.
      if (sql.is_string()) executeDBUpdate(sql.get<std::string>());
    }
  }
}

bool KSDataBaseUpGrade::copyNewestPlistToDocument() {
  std::error_code ec;
  // copy_file without options fails when the target exists, so the old copy has to go first.
  if (fs::exists(oldVersionPlistPath, ec) && !fs::remove(oldVersionPlistPath, ec)) return false;
  if (nnewVersionPlistPath.empty() || !fs::copy_file(nnewVersionPlistPath, oldVersionPlistPath, ec)) return false;
  kit::paths::restrictFile(oldVersionPlistPath);
  return true;
}

void KSDataBaseUpGrade::checkUpGradeDataBase() {
  initVersionData();
  if (!isNeedUpGrade()) return;
  // The copy is replaced only after the statements have run. If the run is cut short in between,
  // the old copy still stands and the same versions are due again.
  startUpdate();
  copyNewestPlistToDocument();
}
