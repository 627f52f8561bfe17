#pragma once
// The paging state of the doctor directory: the pages loaded so far (ten
// doctors a page), the specialty filter in force and the organisation's
// specialties.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/KSPagedList.h"
#include "core/KSMedicalDoctorModel.h"
#include "kit/foundation/generation.h"

class KSMedicalDoctorListModel : public KSMedicalDoctorModel {
 public:
  static constexpr long kPageSize = 10;
  using ListBlock = std::function<void(const kit::OptError& error, const std::optional<DoctorList>& doctors)>;

  DoctorList cachedDoctorListData;
  std::vector<std::string> cachedDoctorSpecialtiesData;
  // Nothing or "" means all doctors; set by the doctors tab.
  std::optional<std::string> currentFilterForSpecialty;
  long totalPageCount = 0;
  long currentPageCount = 0;
  std::optional<std::vector<std::string>> specialties;

  // Page 1 for the specialties; on success it replaces the list.
  void refreshMedicalDoctorsListForSpecialties(const std::optional<std::vector<std::string>>& specialties,
                                               ListBlock finished);
  // The next page appended; the block gets the whole list. Past the last
  // page: the no-more-data error at once, nothing sent.
  void loadMoreAllMedicalDoctorsListWithFinishedBlock(ListBlock finished);
  // API 28: the organisation's specialties.
  void fetchDoctorSpecialtiesWithFinishedBlock(ErrorBlock finished);

 private:
  // A refresh makes pages still on their way stale (they belong to the old filter).
  kit::Generation listGeneration_;
};
