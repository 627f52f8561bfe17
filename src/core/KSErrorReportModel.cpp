/*
 * Records failed requests as JSON rows in the database and uploads them later.
 * KSReportRequestFailure leads to the caching method, which joins device details, masked fields
 * and the error text into one row. Timer passes call reportsSubmit, which moves rows into
 * waiting_, and postWaitingReports sends them. uploading_ holds the numbers of rows queued or
 * being sent, while posting_ counts the requests under way. A row is deleted only after its upload
 * succeeds.
 */
#include "core/KSErrorReportModel.h"

#include <sys/utsname.h>

#include "core/KSDBManager.h"
#include "core/KSDataHelper.h"
#include "core/KSNetController.h"
#include "core/KSRequestFailureReport.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/date_formatter.h"
#include "kit/foundation/shared.h"
#include "kit/runtime/timer.h"

namespace {

// Names are matched exactly, including case, so a new secret field needs its own entry here.
const std::set<std::string>& secretKeys() {
  static const std::set<std::string> keys{"password", "pwd", "loginPwd", "oldPwd", "newPwd", "authCode"};
  return keys;
}

// Works on a copy and masks the top level only; nested dictionaries are not entered. That is why
// maskedPostParameter handles "dataJson" in a separate step.
kit::Value masked(const kit::Value& dict) {
  kit::Value out = dict;
  for (auto& [key, value] : out.items()) {
    if (secretKeys().contains(key)) value = KSErrorReportModel::kMaskedText;
  }
  return out;
}

utsname systemName() {
  utsname u{};
  ::uname(&u);
  return u;
}

}  // namespace

std::shared_ptr<KSErrorReportModel> KSErrorReportModel::sharedInstance() {
  return kit::SharedInstance<KSErrorReportModel>::get();
}

void KSReportRequestFailure(const std::string& urlText, const kit::Value& postDict, const kit::Error& error) {
  KSErrorReportModel::sharedInstance()->cacheErrorReportWithInterfaceTypeText(urlText, postDict, error);
}

kit::Value KSErrorReportModel::maskedPostParameter(const kit::Value& postDict) {
  if (!postDict.is_object()) return kit::Value::object();
  kit::Value out = masked(postDict);
  if (auto* dataJson = kit::find(out, "dataJson"); dataJson && dataJson->is_string()) {
    // This field is JSON inside a string, so the outer pass cannot see its keys. It is parsed,
    // masked and written back as text, which keeps the field a string.
    kit::Value inner = kit::readJson(dataJson->get<std::string>());
    if (inner.is_object()) out["dataJson"] = kit::jsonText(masked(inner));
  }
  if (auto* image = kit::find(out, "base64Image")) {
    // Only the length is kept: an image text of 2048 characters is stored as "(2048 characters)".
    out["base64Image"] = "(" + std::to_string(kit::stringValue(*image).size()) + " characters)";
  }
  return out;
}

std::string KSErrorReportModel::errorDescription(const kit::Error& e) {
  // Starts from the error's own user information; a description or failure reason that is not
  // empty then replaces an entry of the same name.
  kit::Value info = e.userInfo.is_object() ? e.userInfo : kit::Value::object();
  if (!e.localizedDescription.empty()) info["NSLocalizedDescription"] = e.localizedDescription;
  if (!e.failureReason.empty()) info["NSLocalizedFailureReason"] = e.failureReason;
  return "Error Domain=" + e.domain + " Code=" + std::to_string(e.code) + " \"" + e.localizedDescription +
         "\" UserInfo=" + kit::jsonText(info);
}

std::string KSErrorReportModel::model() { return systemName().machine; }

std::string KSErrorReportModel::networkCarrierDescription() {
  // This platform offers no telephony information.
  return "Unknown";
}

kit::Value KSErrorReportModel::deviceInfoDict() {
  const utsname u = systemName();
  std::string netWorkType;
  // "Unknow" marks an undetermined status, while "Unknown" comes from the carrier description and
  // so means a mobile connection. The two spellings tell these cases apart in a report.
  switch (KSNetController::sharedInstance()->serverReachablility()->status()) {
    case kit::ReachabilityStatus::Unknown: netWorkType = "Unknow"; break;
    case kit::ReachabilityStatus::NotReachable: netWorkType = "NotReachable"; break;
    case kit::ReachabilityStatus::ReachableViaWiFi: netWorkType = "WiFi"; break;
    case kit::ReachabilityStatus::ReachableViaWWAN: netWorkType = networkCarrierDescription(); break;
  }
  kit::Value d = kit::Value::object();
  d["appVersion"] = kit::Bundle::mainBundle()->shortVersion();
  d["type"] = std::string(u.sysname);
  d["device"] = model();
  d["system"] = std::string(u.release);
  d["netWorkType"] = netWorkType;
  d["reportTimeStamp"] = KSDataHelper::fetchRightNowTimeStringWithFormatyyyyMMddHHmmss();
  return d;
}

bool KSErrorReportModel::cacheErrorReportWithInterfaceTypeText(const std::string& urlText, const kit::Value& postDict,
                                                               const kit::Error& callbackError) {
  // Without a URL nothing is stored, and false is returned.
  if (urlText.empty()) return false;
  kit::Value report = deviceInfoDict();
  report["urlText"] = urlText;
  report["postParameter"] = maskedPostParameter(postDict);
  report["callbackErrorDescription"] = errorDescription(callbackError);
  return insertIntoErrorReportCacheWithReportText(kit::jsonText(report));
}

bool KSErrorReportModel::insertIntoErrorReportCacheWithReportText(const std::string& reportText) {
  kit::Value row = kit::Value::object();
  row["errorReportText"] = reportText;
  // The milliseconds follow the seconds with no separator: 12:30:05 and 123 ms end in
  // "12:30:05123".
  row["timeStamp"] = KSDataHelper::fetchRightNowTimeStringWithFormat("yyyy-MM-dd HH:mm:ssSSS");
  KSDBManager::sharedInstance()->insertIntoTableWithoutWaiting(tableName(), row);
  return true;
}

bool KSErrorReportModel::deleteInErrorReportCacheWithErrorNumber(int64_t errorNumber) {
  KSDBManager::sharedInstance()->deleteInTableWithoutWaiting(tableName(), "where errorNumber=?", {errorNumber});
  return true;
}

int64_t KSErrorReportModel::errorReportsCount() {
  return KSDBManager::sharedInstance()->getRecordCountForTable(tableName());
}

void KSErrorReportModel::reportsSubmit() {
  auto rows = KSDBManager::sharedInstance()->queryTable(tableName());
  for (const kit::Value& row : rows) {
    const int64_t number = kit::integerValue(kit::objectForKey(row, "errorNumber"));
    // A row stays in the table until its upload succeeds, so a later pass finds it again. Skipping
    // known numbers prevents sending it twice at once.
    if (uploading_.contains(number)) continue;
    kit::Value fields = kit::readJson(kit::stringValue(kit::objectForKey(row, "errorReportText")));
    // Text that does not parse to a dictionary is still sent, as an empty one, so that the row can
    // be deleted after a successful upload.
    if (!fields.is_object()) fields = kit::Value::object();
    uploading_.insert(number);
    waiting_.emplace_back(number, std::move(fields));
  }
  postWaitingReports();
}

void KSErrorReportModel::postWaitingReports() {
  std::weak_ptr<KSErrorReportModel> weak = weakAs<KSErrorReportModel>();
  // Fills the free upload slots. With 10 reports waiting, 4 start at once, and each reply frees a
  // slot and calls this method again until the queue is empty.
  while (posting_ < kUploadsAtOnce && !waiting_.empty()) {
    auto [number, fields] = std::move(waiting_.front());
    waiting_.pop_front();
    // Counted before the request starts, so the count is right even if the reply arrives during
    // the call.
    ++posting_;
    KSNetController::sharedInstance()->postHttpsWithAPI(
        Api::ErrorReport, fields, [weak, number = number](const kit::Value&, const kit::OptError& error) {
          auto self = weak.lock();
          if (!self) return;
          --self->posting_;
          // The number is released on failure too; the row then remains stored, and a later pass
          // can try it again.
          self->uploading_.erase(number);
          if (!error) self->deleteInErrorReportCacheWithErrorNumber(number);
          self->postWaitingReports();
        });
  }
}

// Replaces timer_ without stopping the old timer, so a caller must invalidate a running one first.
// The block holds the model weakly and stops the timer once the model has gone.
void KSErrorReportModel::schedule(double interval) {
  std::weak_ptr<KSErrorReportModel> weak = weakAs<KSErrorReportModel>();
  timer_ = kit::Timer::scheduledTimer(interval, true, [weak](kit::Timer& t) {
    if (auto self = weak.lock()) self->timerReport(t);
    else t.invalidate();
  });
}

void KSErrorReportModel::startReportCachedErrors() {
  if (timer_ && timer_->isValid()) {
    // A second start while running stops the timer and schedules none.
    timer_->invalidate();
    timer_.reset();
    return;
  }
  schedule(reportSubmitTimeInterval);
}

void KSErrorReportModel::timerReport(kit::Timer&) {
  if (errorReportsCount() > 0) {
    reportsSubmit();
    // The interval goes from 300 to 450, then to 675. The grown value stays in the member, so a
    // later start uses it as well.
    reportSubmitTimeInterval = reportSubmitTimeInterval * 3.0 * 0.5;
    if (timer_) timer_->invalidate();
    schedule(reportSubmitTimeInterval);
  } else {
    // With no reports left the timer ends. Caching a new report does not start it again; that
    // takes another call to startReportCachedErrors.
    if (timer_ && timer_->isValid()) timer_->invalidate();
    timer_.reset();
  }
}
