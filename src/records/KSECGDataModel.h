#pragma once
// The ECG record ("xd"). It is filled while the measurement runs: at every
// wave frame the check screen hands it the whole sample buffer so far, and
// the record keeps the bytes that are new since the last call as one segment
// with the heart rate of that moment. Submitting uploads the segments as one
// record. Its history is one plain array per query (form field `segCount`).
#include <atomic>
#include <optional>

#include "kit/foundation/bytes.h"
#include "kit/views/view.h"
#include "records/KSHealthDataModel.h"

using KSECGUploadCompletionHandler = std::function<void(const kit::OptError& error)>;

class KSECGDataModel : public KSHealthDataModel {
 public:
  using Records = std::vector<std::shared_ptr<KSECGDataModel>>;
  using RecordsBlock = KSHealthDataRecordsBlock<KSECGDataModel>;

  static constexpr const char* kDataType = "xd";
  static constexpr const char* kErrorDomain = "ERROR";
  static constexpr long kNotStartedErrorCode = 10;

  KSHealthCheckType currentType() const override { return kKSHealthCheckTypeECG; }
  std::string typeName() const override { return "心电"; }
  std::string description() const override;

  // While measuring: the heart rate stored with the next segment. In a
  // queried record: the record's heart rate.
  std::optional<std::string> heartRate;
  // A queried record's sample series as hexadecimal text.
  std::optional<std::string> ecgWaveValue;
  // The records of the last successful query.
  Records cachedData;

  // Reads `createTime`, `evgValue` and `heartRate` of a history element.
  void setValuesForKeysWithDictionary(const kit::Value& dictionary) override;

  // The measurement's state.
  int64_t lastDatalength() const { return lastDatalength_; }
  // The segments {heartRate, ecgValue} of the current measurement, in order.
  const kit::Value& waveDataArray() const { return waveDataArray_; }
  bool isFirtTimePrepare() const { return isFirtTimePrepare_; }
  const std::optional<kit::Date>& startMeasureDate() const { return startMeasureDate_; }
  bool isUploadingGate() const { return isUploadingGate_; }

  // Takes the bytes after the last mark as a new segment. The buffer only
  // grows until `reset`; a shorter one gives an empty segment and becomes
  // the mark, so no byte is taken twice.
  void prepareForPostECGData(const kit::Bytes& totalData);
  // Posts the segments as one record, a progress overlay on the view while it
  // runs. Ignored while an upload runs. Without a segment: error "ERROR" 10.
  // Success removes the posted segments; segments taken meanwhile start the
  // next record. A failure keeps everything for another try.
  void startPostECGDataWithCompletionHandler(KSECGUploadCompletionHandler completionHandler,
                                             const kit::ViewPtr& HUDView);
  // The segments so far as one record, taken when "提交" is pressed on them:
  // posted later, it is that record whatever is collected meanwhile. None
  // without a segment.
  struct Upload {
    kit::Value record;
    size_t segments = 0;
    uint64_t measurement = 0;
  };
  std::optional<Upload> takeUpload() const;
  // Posts a record taken before, as startPostECGDataWithCompletionHandler
  // posts the current one. A measurement begun since (a reset) is left
  // alone when it succeeds.
  void postUpload(const std::optional<Upload>& upload, KSECGUploadCompletionHandler completionHandler,
                  const kit::ViewPtr& HUDView);
  // Which measurement the segments are of: a reset begins another.
  uint64_t measurement() const { return measurement_; }
  // Ready for a new measurement; `measureTime` and `heartRate` stay until the
  // next first segment.
  void reset();

  // API 9 with `segCount` 10; the dates are always sent, empty when absent,
  // and without a start the page size is 20, else 1000. Elements without
  // samples are no records.
  void queryECGWaveDataWithStartDate(std::optional<kit::Date> startDate, std::optional<kit::Date> endDate,
                                     RecordsBlock completionHandler);
  void refreshECGWaveWithCompletionHandler(RecordsBlock completionHandler);
  void loadHistoryECGWaveWithCenterDate(kit::Date centerDate, RecordsBlock finishedBlock);
  static std::string formattedTimeString(std::optional<kit::Date> date) {
    return date ? queryDateText(*date) : std::string();
  }

 private:
  std::atomic<int64_t> lastDatalength_{0};
  std::atomic<bool> isUploadingGate_{false};
  bool isFirtTimePrepare_ = true;
  std::optional<kit::Date> startMeasureDate_;
  kit::Value waveDataArray_ = kit::Value::array();
  // When each segment of waveDataArray_ was taken.
  std::vector<kit::Date> segmentDates_;
  // Bumped by reset, so an upload that outlives its measurement leaves the
  // next one alone.
  uint64_t measurement_ = 0;
};
