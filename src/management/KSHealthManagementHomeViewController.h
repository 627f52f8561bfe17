#pragma once
// The health-management home with its four tabs (0 risk evaluation, 1
// intervention plan, 2 intervention process, 3 effect evaluation). So far
// only what the notification routing needs: the tab to show and the day and
// process handed to the intervention-process tab. The tabs themselves join
// this class with the rest of the management screens.
#include <optional>
#include <string>

#include "core/KSEdgePanAbleViewController.h"
#include "kit/foundation/date.h"

class KSHealthManagementHomeViewController : public KSEdgePanAbleViewController {
 public:
  // Shows that tab (0 to 3; others are ignored).
  void changeChildViewToIndex(long index);
  long currentChildIndex() const { return currentChildIndex_; }
  // The day the intervention-process tab's calendar moves to when it is next
  // shown, and the process it belongs to; either may be missing.
  void apnsIntercentionMenthodOnDate(const std::optional<kit::Date>& date, const std::optional<std::string>& processId);
  const std::optional<kit::Date>& apnsDate() const { return apnsDate_; }
  const std::optional<std::string>& apnsProcessId() const { return apnsProcessId_; }

 private:
  long currentChildIndex_ = 0;
  std::optional<kit::Date> apnsDate_;
  std::optional<std::string> apnsProcessId_;
};
