#pragma once
// The flow the chart review screens (blood pressure, temperature, glucose,
// body composition, steps) share on top of the review base screen: the
// first page loaded when the home shows the screen with an empty list, the
// records around a picked date, the chart filled from a record list (its
// first record the newest, rightmost point), and a tapped point's record
// shown on the board with its state badge and advice. Each screen supplies
// its record object's operations, its lines and how a record is shown.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/error.h"
#include "kit/graphics/color.h"
#include "records/KSHealthDataModel.h"
#include "records/KSHealthReviewBaseViewController.h"

class KSChartReviewViewController : public KSHealthReviewBaseViewController {
 public:
  using Record = std::shared_ptr<KSHealthDataModel>;
  using Records = std::vector<Record>;
  using RecordsBlock = std::function<void(const kit::OptError& error, const Records& records)>;

  static constexpr double kDotSize = 8;
  static constexpr double kLineWidth = 1;

  // A record object's typed list as the flow's list.
  template <class R>
  static Records recordsOf(const std::vector<std::shared_ptr<R>>& typed) {
    return Records(typed.begin(), typed.end());
  }

  void viewDidLoad() override;
  // Loads the first page when the shown list is empty.
  void didMoveToParentViewController(kit::ViewController* parent) override;

  virtual void startRefreshData();
  // Keeps the list the chart is drawn from and redraws (scrolled to the
  // newest end when asked); no records clear the chart.
  void initDataWhenNetDataCallback(const Records& records, bool shouldScrollToLastest);
  void resetBrokenLineChartAndReDrawShouldScrollToLastest(bool shouldScrollToLastest);
  void updateHealthDataInfoLabelWithArray(const std::vector<kit::Value>& values, long index) override;
  // Advice page, badge title and colour, and the year of the record.
  virtual void setInfomationBoardWithModel(const Record& record);
  // The pick-date handler: the records around the date replace the list.
  void loadRecordsAroundPickedDate(kit::Date pickedDate);

  // The x label of a measuring time: the date and a blank over the hour and
  // minute ("2015-03-12 \n08:30"). A short or absent time gives what it has.
  static std::string xAxisTextOfMeasureTime(const std::optional<std::string>& measureTime);
  // The records the chart shows, and the one on the board.
  const Records& drawnRecords() const { return drawnRecords_; }
  Record shownRecord() const { return shownRecord_.lock(); }
  const std::vector<std::string>& xAxisArray() const { return xAxisArray_; }
  // The values of a line (in line order), empty before the first list.
  const std::vector<kit::Value>& lineValueArray(size_t line) const;

  // One legend entry: an image at (x, 20) and its text beside it.
  struct LegendEntry {
    const char* imageName;
    const char* text;
    double x;
  };
  // The legend strip under the green area.
  static kit::ViewPtr legendStripWithEntries(const std::vector<LegendEntry>& entries);

 protected:
  // Wraps a typed records block of a record object.
  template <class R>
  static std::function<void(const kit::OptError&, const std::vector<std::shared_ptr<R>>&)> typed(RecordsBlock block) {
    return [block = std::move(block)](const kit::OptError& error, const std::vector<std::shared_ptr<R>>& records) {
      block(error, recordsOf(records));
    };
  }

  // --- What each screen supplies ---
  // The list the screen shows now (the record object's cache).
  virtual Records currentRecords() = 0;
  // The record object's first page, and its records around a date.
  virtual void refreshRecords(RecordsBlock block) = 0;
  virtual void loadRecordsAroundDate(kit::Date centerDate, RecordsBlock block) = 0;
  // One value per chart line of a record, in line order, and the colours.
  virtual std::vector<kit::Value> lineValuesOfRecord(const KSHealthDataModel& record) = 0;
  virtual std::vector<kit::Color> lineColors() = 0;
  // Writes the values of the tapped point and its record into the board.
  virtual void fillBoardWithValues(const std::vector<kit::Value>& values, const Record& record) = 0;
  // The data-type code the advice is asked for with.
  virtual std::string adviceDataType() = 0;
  // The badge's border colour for a record.
  virtual kit::Color stateColorOfRecord(KSHealthDataModel& record) = 0;
  // Whether the record must fetch its advice first: by default while its
  // advice has no content items.
  virtual bool recordNeedsAdvice(KSHealthDataModel& record);
  // Whether the board is filled after a failed advice fetch too.
  virtual bool showsBoardAfterFailedAdvice() { return true; }
  // After a failed first page (nothing by default).
  virtual void refreshDidFailWithError(const kit::Error& error) { (void)error; }

  // Sets the chart's load-more year from a record's measuring time.
  void showYearOfRecord(const KSHealthDataModel& record);
  // Failures of a picked-date load: messages on the home, the chart cleared
  // when the window held no records.
  void handlePickedDateError(const kit::Error& error, kit::Date pickedDate);

 private:
  Records drawnRecords_;
  std::weak_ptr<KSHealthDataModel> shownRecord_;
  std::vector<std::vector<kit::Value>> lineValueArrays_;
  std::vector<std::string> xAxisArray_;
};
