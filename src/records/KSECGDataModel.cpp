/*
 * Cuts a growing sample buffer into timed segments, uploads them as one record and reads stored
 * records back. Each prepare call adds a segment and its time in step; `takeUpload` turns what is
 * there into a record, and `postUpload` sends it and then trims or resets the segments it covered.
 * The upload gate and the measurement number tie a reply to the measurement it belongs to. The
 * history queries share one request path and one store step, which replaces the cached records.
 */
#include "records/KSECGDataModel.h"

#include <cmath>

#include "core/KSDataHelper.h"
#include "kit/components/progress_hud.h"
#include "kit/foundation/date_formatter.h"
#include "records/KSRecordText.h"

namespace {
constexpr int64_t kEcgWindowPageSize = 1000;
constexpr int64_t kEcgRefreshPageSize = 20;
constexpr int64_t kSegCount = 10;
constexpr const char* kMeasureTimeFormat = "yyyy-MM-dd HH:mm:ss";

// Whole seconds, rounded up; clock noise below a millisecond is no second.
int64_t wholeSecondsUp(double seconds) {
  // Written as a negation so that NaN gives 0 too, like zero and negative spans. A single segment
  // is both first and last, so its span is 0.
  if (!(seconds > 0)) return 0;
  // For example 2.0004 s gives ceil(1.9994) = 2, while 2.01 s gives ceil(2.009) = 3.
  return static_cast<int64_t>(std::ceil(seconds - 1e-3));
}
}  // namespace

std::string KSECGDataModel::description() const {
  return kit::jsonText({{"createTime", KSRecordValue(measureTime)}, {"ecgWaveValue", KSRecordValue(ecgWaveValue)}});
}

void KSECGDataModel::setValuesForKeysWithDictionary(const kit::Value& dictionary) {
  measureTime = KSRecordText(dictionary, "createTime");
  // History elements carry the samples under `evgValue`, uploaded segments under `ecgValue`. The
  // filter in the query below reads the same key as this line, so the two must stay alike.
  ecgWaveValue = KSRecordText(dictionary, "evgValue");
  heartRate = KSRecordText(dictionary, "heartRate");
}

void KSECGDataModel::prepareForPostECGData(const kit::Bytes& totalData) {
  const kit::Date now = kit::Date::now();
  // The first call after a reset begins the measurement. The time text is set here and not in
  // `reset`, so the previous one stays readable until a new segment arrives.
  if (isFirtTimePrepare_) {
    measureTime = KSDataHelper::fetchRightNowTimeStringWithFormatyyyyMMddHHmmss();
    lastDatalength_ = 0;
    startMeasureDate_ = now;
    isFirtTimePrepare_ = false;
    isUploadingGate_ = false;
  }
  const size_t mark = static_cast<size_t>(lastDatalength_.load());
  std::string fresh;
  // The comparison guards the unsigned subtraction, which would wrap for a buffer shorter than the
  // mark. With a mark of 100 and 160 bytes, bytes 100 to 159 become the segment.
  if (totalData.size() > mark) fresh = kit::hexText(totalData.data() + mark, totalData.size() - mark);
  lastDatalength_ = static_cast<int64_t>(totalData.size());
  // A segment is added even when no new bytes came. This array and the dates must grow together,
  // since an upload's reply trims both by the same count.
  waveDataArray_.push_back({{"heartRate", heartRate.value_or(std::string())}, {"ecgValue", std::move(fresh)}});
  segmentDates_.push_back(now);
}

void KSECGDataModel::reset() {
  isFirtTimePrepare_ = true;
  waveDataArray_ = kit::Value::array();
  segmentDates_.clear();
  lastDatalength_ = 0;
  isUploadingGate_ = false;
  startMeasureDate_.reset();
  // An upload of the old measurement may still be running. The new number keeps its reply from
  // opening the next upload's gate or erasing the next measurement's segments.
  ++measurement_;
}

std::optional<KSECGDataModel::Upload> KSECGDataModel::takeUpload() const {
  if (!startMeasureDate_ || segmentDates_.empty()) return std::nullopt;
  // Measuring time runs from the first segment to the last: waiting before
  // the submit, or a resubmit, is not measuring.
  kit::Value record{{"duration", wholeSecondsUp(segmentDates_.back().timeIntervalSince(segmentDates_.front()))},
                    {"details", waveDataArray_},
                    {"createTime", measureTime.value_or(std::string())}};
  // The segment count tells the reply how many leading entries the record covered, and the number
  // which measurement they came from.
  return Upload{std::move(record), waveDataArray_.size(), measurement_};
}

void KSECGDataModel::startPostECGDataWithCompletionHandler(KSECGUploadCompletionHandler completionHandler,
                                                           const kit::ViewPtr& HUDView) {
  postUpload(takeUpload(), std::move(completionHandler), HUDView);
}

void KSECGDataModel::postUpload(const std::optional<Upload>& upload, KSECGUploadCompletionHandler completionHandler,
                                const kit::ViewPtr& HUDView) {
  // A record of a measurement before the current one neither waits for the
  // current one's upload nor holds it up.
  const bool current = !upload || upload->measurement == measurement_;
  // A missing upload counts as current, so while an upload runs it is dropped here without a call
  // to the handler; the not-started error below is given only when the gate is open.
  if (current && isUploadingGate_) return;
  if (!upload) {
    if (completionHandler) completionHandler(kit::Error::make(kErrorDomain, kNotStartedErrorCode, "还没有开始测量吧"));
    return;
  }
  if (current) isUploadingGate_ = true;
  const kit::Value& record = upload->record;
  const size_t posted = upload->segments;
  const uint64_t measurement = upload->measurement;
  // Shown after the early returns, so none of them has an overlay to take down.
  kit::ProgressHUD::showHUDAddedTo(HUDView, true);
  // The reply may come after the model or the view is gone. The completion handler is still called
  // then; just the state update or the hiding is skipped.
  std::weak_ptr<KSECGDataModel> weak = weakAs<KSECGDataModel>();
  std::weak_ptr<kit::View> weakView = HUDView;
  postHealthCheckDictionaryData(
      kit::Value{{"dataJson", kit::jsonText(record)}, {"dataType", kDataType}},
      [weak, weakView, posted, measurement, completionHandler](const kit::OptError& error, const kit::Value&) {
        auto self = weak.lock();
        if (self && self->measurement_ == measurement) {
          if (error) {
            // Segments, dates and buffer mark stay as they are, so the next submit covers the old
            // segments and those taken since.
            self->isUploadingGate_ = false;
          } else if (self->waveDataArray_.size() > posted) {
            // Segments taken during the upload start the next record; the
            // buffer mark stays, so none of their bytes is taken again.
            self->waveDataArray_.erase(self->waveDataArray_.begin(),
                                       self->waveDataArray_.begin() + static_cast<std::ptrdiff_t>(posted));
            // More segments than were posted means at least one is left, so `front()` below is
            // valid. With 5 posted and 7 held, 2 remain and the sixth one's time becomes the new
            // record's start and `createTime`.
            self->segmentDates_.erase(self->segmentDates_.begin(),
                                      self->segmentDates_.begin() + static_cast<std::ptrdiff_t>(posted));
            self->startMeasureDate_ = self->segmentDates_.front();
            self->measureTime = kit::wireDateText(self->segmentDates_.front(), kMeasureTimeFormat);
            self->isUploadingGate_ = false;
          } else {
            // Nothing was taken meanwhile, so the measurement ends here. The mark returns to 0,
            // and the next prepare call takes its buffer from the first byte.
            self->reset();
          }
        }
        // Called after the state is settled, so a handler that looks at the gate or the segments
        // sees the outcome of this upload.
        if (completionHandler) completionHandler(error);
        if (auto view = weakView.lock()) kit::ProgressHUD::hideAllHUDsForView(view, true);
      });
}

void KSECGDataModel::queryECGWaveDataWithStartDate(std::optional<kit::Date> startDate, std::optional<kit::Date> endDate,
                                                   RecordsBlock completionHandler) {
  const std::string startTime = formattedTimeString(startDate);
  kit::Value query{{"startTime", startTime},
                   {"endTime", formattedTimeString(endDate)},
                   {"currentPage", 1},
                   {"pageSize", startTime.empty() ? kEcgRefreshPageSize : kEcgWindowPageSize}};
  // Runs for a successful reply whose model and session still stand. The reply's `dataJson` is the
  // list itself here, not an object with `content`.
  std::function<Records(KSECGDataModel&, const kit::Value&)> store = [](KSECGDataModel& self,
                                                                        const kit::Value& dataJson) {
    Records records;
    if (dataJson.is_array()) {
      for (const kit::Value& element : dataJson) {
        const std::optional<std::string> samples = KSRecordText(element, "evgValue");
        if (!samples || samples->empty()) continue;
        auto record = std::make_shared<KSECGDataModel>();
        record->setValuesForKeysWithDictionary(element);
        records.push_back(std::move(record));
      }
    }
    // An empty result replaces the cache as well; after an error this step is not reached and the
    // earlier records stay.
    self.cachedData = records;
    return records;
  };
  postRecordQuery(kit::Value{{"queryJson", kit::jsonText(query)},
                             {"accountId", currentAccountId()},
                             {"dataType", kDataType},
                             {"recordType", kFetchTypeHistory},
                             {"segCount", kSegCount}},
                  historyReplyHandler<KSECGDataModel, KSECGDataModel>(weakAs<KSECGDataModel>(), std::move(store),
                                                                      std::move(completionHandler)));
}

void KSECGDataModel::refreshECGWaveWithCompletionHandler(RecordsBlock completionHandler) {
  queryECGWaveDataWithStartDate(std::nullopt, std::nullopt, std::move(completionHandler));
}

void KSECGDataModel::loadHistoryECGWaveWithCenterDate(kit::Date centerDate, RecordsBlock finishedBlock) {
  // Both dates are present, so the start text is not empty and the query uses the large page size.
  auto [start, end] = historyWindowAroundDate(centerDate);
  queryECGWaveDataWithStartDate(start, end, std::move(finishedBlock));
}
