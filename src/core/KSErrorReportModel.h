#pragma once
// Reports about failed requests: stored as JSON text in T_NetworkErrorReport
// and uploaded later (API 47), one request per report, a few at a time, by a
// timer whose interval grows by half after every pass that found reports. Reports never
// hold secrets: passwords, verification codes and images are masked.
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>

#include "kit/foundation/error.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"

namespace kit {
class Timer;
}

class KSErrorReportModel : public kit::Object {
 public:
  static std::shared_ptr<KSErrorReportModel> sharedInstance();
  static std::string tableName() { return "T_NetworkErrorReport"; }
  static constexpr const char* kMaskedText = "******";

  double reportSubmitTimeInterval = 300.0;
  std::shared_ptr<kit::Timer> timer() const { return timer_; }

  bool cacheErrorReportWithInterfaceTypeText(const std::string& urlText, const kit::Value& postDict,
                                             const kit::Error& callbackError);
  // Storing and deleting are queued without waiting for the database (true
  // once queued); a later count or query sees them.
  bool insertIntoErrorReportCacheWithReportText(const std::string& reportText);
  bool deleteInErrorReportCacheWithErrorNumber(int64_t errorNumber);
  int64_t errorReportsCount();

  void reportsSubmit();
  void startReportCachedErrors();
  void timerReport(kit::Timer& timer);

  std::string model();
  std::string networkCarrierDescription();
  kit::Value deviceInfoDict();

  // The posted fields as a report may hold them (secrets masked).
  static kit::Value maskedPostParameter(const kit::Value& postDict);
  // The platform's text of an error value: domain, code and user information.
  static std::string errorDescription(const kit::Error& error);

 private:
  // Uploads at the same time: a long backlog must not open a connection
  // (and hold a reply) per report.
  static constexpr int kUploadsAtOnce = 4;
  void schedule(double interval);
  void postWaitingReports();
  std::shared_ptr<kit::Timer> timer_;
  std::set<int64_t> uploading_;                         // reports waiting for their upload or under way
  std::deque<std::pair<int64_t, kit::Value>> waiting_;  // number, fields
  int posting_ = 0;
};
