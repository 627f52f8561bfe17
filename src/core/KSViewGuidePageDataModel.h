#pragma once
// Whether a screen's guide picture was shown: one row per key (screen class
// and application version) in T_GuidePageShow.
#include <string>

#include "kit/foundation/object.h"

class KSViewGuidePageDataModel : public kit::Object {
 public:
  static std::string tableName() { return "T_GuidePageShow"; }

  // The first row of the key's didShown; NO without a row.
  bool queryGuidePageHasShownForKey(const std::string& key);
  // Whether the table holds any row at all.
  bool queryHaveEverShownGuidePage();
  // Every row goes.
  bool deleteAllInT_GuidePageShow();
  // Updates the key's row, or inserts one when there is none.
  bool changeValueAs(bool value, const std::string& key);
};
