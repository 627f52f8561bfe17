/*
 * Keeps the doctor directory's list, loaded from the server page by page. A successful refresh
 * sets the number of pages; later pages are requested with the filter of the latest refresh and
 * appended. List replies are checked against the session and a list generation, so one overtaken
 * by a refresh or a change of session leaves the list alone and ends in the stale-reply error.
 */
#include "content/KSMedicalDoctorListModel.h"

#include "core/KSNetController.h"
#include "core/KSUserModel.h"

namespace {}  // namespace

void KSMedicalDoctorListModel::refreshMedicalDoctorsListForSpecialties(
    const std::optional<std::vector<std::string>>& newSpecialties, ListBlock finished) {
  currentPageCount = 1;
  specialties = newSpecialties;
  // Advanced before the ticket is taken below, so that older requests become stale while this one
  // counts as current.
  listGeneration_.advance();
  std::weak_ptr<KSMedicalDoctorListModel> weak = weakAs<KSMedicalDoctorListModel>();
  queryDoctorListWithPageSize(
      kPageSize, 1, specialties,
      [weak, current = KSUserModel::currentSession() & listGeneration_.ticket(), finished = std::move(finished)](
          const kit::OptError& error, const std::optional<DoctorList>& doctors, long pageCount) {
        auto self = weak.lock();
        if (!current) {
          if (finished) finished(kit::staleReplyError(), std::nullopt);
          return;
        }
        // If the model is gone the block still runs, with no list and possibly no error either.
        if (error || !self) {
          if (finished) finished(error, std::nullopt);
          return;
        }
        self->totalPageCount = pageCount;
        self->cachedDoctorListData = doctors.value_or(DoctorList{});
        if (finished) finished(std::nullopt, self->cachedDoctorListData);
      });
}

void KSMedicalDoctorListModel::loadMoreAllMedicalDoctorsListWithFinishedBlock(ListBlock finished) {
  const long last = currentPageCount;
  currentPageCount = last + 1;
  // With 3 pages in all, a last page of 1 goes on to ask for page 2, while 3 ends here and runs
  // the block before the method returns. The total starts at 0, so a call before the first
  // successful refresh ends here too.
  if (last >= totalPageCount) {
    if (finished) finished(noMoreDataError(), std::nullopt);
    return;
  }
  auto self = sharedAs<KSMedicalDoctorListModel>();
  // Takes a ticket without advancing the generation, so a load-more doesn't make other pages under
  // way stale.
  queryDoctorListWithPageSize(
      kPageSize, last + 1, specialties,
      [self, last, current = KSUserModel::currentSession() & listGeneration_.ticket(), finished = std::move(finished)](
          const kit::OptError& error, const std::optional<DoctorList>& doctors, long) {
        if (!current) {
          if (finished) finished(kit::staleReplyError(), std::nullopt);
          return;
        }
        if (error) {
          // The page was not loaded: give it back, so the next load-more asks
          // for it again instead of skipping its doctors.
          if (self->currentPageCount == last + 1) self->currentPageCount = last;
          if (finished) finished(error, std::nullopt);
          return;
        }
        DoctorList all = self->cachedDoctorListData;
        if (doctors) all.insert(all.end(), doctors->begin(), doctors->end());
        self->cachedDoctorListData = std::move(all);
        if (finished) finished(std::nullopt, self->cachedDoctorListData);
      });
}

void KSMedicalDoctorListModel::fetchDoctorSpecialtiesWithFinishedBlock(ErrorBlock finished) {
  std::weak_ptr<KSMedicalDoctorListModel> weak = weakAs<KSMedicalDoctorListModel>();
  // Tied to the session only: a refresh of the doctor list doesn't make this reply stale.
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::DoctorSpecialties, kit::Value{{"orgCode", KSUserModel::text(KSUserModel::currentUser()->orgCode)}},
      [weak, session = KSUserModel::currentSession(), finished = std::move(finished)](const kit::Value& reply,
                                                                                      const kit::OptError& error) {
        auto self = weak.lock();
        if (!session) {
          if (finished) finished(kit::staleReplyError());
          return;
        }
        if (!error && self) {
          // A successful reply without an array leaves an empty list of names, not the former one.
          std::vector<std::string> names;
          const kit::Value* data = kit::find(reply, "dataJson");
          if (data && data->is_array())
            for (const kit::Value& name : *data) names.push_back(kit::stringValue(name));
          self->cachedDoctorSpecialtiesData = std::move(names);
        }
        if (finished) finished(error);
      });
}
