#pragma once
// The schema upgrade: runs the statements of the schema versions in the
// bundle's DataBaseUpGradeRecord that the applied copy (DB_OldderConfig.plist
// beside the database) lacks, in numeric version order, then replaces the copy.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

class KSDataBaseUpGrade : public kit::Object {
 public:
  KSDataBaseUpGrade();

  std::string nnewVersionPlistPath;
  kit::Value newestVersionInfoDict = kit::Value::object();
  std::vector<std::string> nnewDictAllKeysArray;
  std::string oldVersionPlistPath;
  std::optional<kit::Value> oldVersionInfoDict;
  int64_t oldVersionCount = 0;
  int64_t newVersionCount = 0;

  void checkUpGradeDataBase();
  bool initVersionData();
  std::string getOldderDBConfigPath();
  bool isNeedUpGrade();
  void startUpdate();
  bool executeDBUpdate(const std::string& sql);
  bool copyNewestPlistToDocument();
};

// Texts compared with runs of digits read as numbers: "2" < "10", "1.9" < "1.10".
int KSNumericTextCompare(const std::string& a, const std::string& b);
