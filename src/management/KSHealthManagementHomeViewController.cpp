#include "management/KSHealthManagementHomeViewController.h"

void KSHealthManagementHomeViewController::changeChildViewToIndex(long index) {
  if (index < 0 || index > 3) return;
  currentChildIndex_ = index;
}

void KSHealthManagementHomeViewController::apnsIntercentionMenthodOnDate(const std::optional<kit::Date>& date,
                                                                        const std::optional<std::string>& processId) {
  apnsDate_ = date;
  apnsProcessId_ = processId;
}
