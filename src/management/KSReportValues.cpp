/*
 * Requests the newest report of one assess type for the signed-in member and hands its data to the
 * caller's reader. The completion follows the reader, so a screen can show the model from there.
 */
#include "management/KSReportValues.h"

#include "core/KSNetController.h"
#include "core/KSUserModel.h"

namespace KSReportValues {

void fetchNewestReport(const std::string& assessType, std::function<void(const kit::Value& report)> read,
                       CompletionHandler completion) {
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::NewestReport,
      kit::Value{{"accountId", KSUserModel::text(KSUserModel::currentUser()->accountId)}, {"assessType", assessType}},
      [read = std::move(read), completion = std::move(completion), session = KSUserModel::currentSession()](
          const kit::Value& reply, const kit::OptError& error) {
        // Another member's report is not read into this member's screens.
        if (!session) {
          if (completion) completion(kit::staleReplyError());
          return;
        }
        // On an error the reader is skipped, so the caller's model keeps its former values.
        if (!error && read) read(dataJsonOf(reply));
        if (completion) completion(error);
      });
}

}  // namespace KSReportValues
