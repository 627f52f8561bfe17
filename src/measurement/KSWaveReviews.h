#pragma once
// The history screens of the stored waves, shown by the health-history
// home: oxygen saturation (its averages, badge and advice over the
// oxygen wave board) and ECG (the heart rate over the ECG wave board). Each
// fetches record lists, hands each list to its board on a later turn of the
// main queue and shows the record the board reports as current, read from
// the list it last handed to the board.
#include <memory>
#include <vector>

#include "measurement/KSBloodOxygenWaveBoardView.h"
#include "measurement/KSECGWaveBoardView.h"
#include "records/KSBloodOxygenDataModel.h"
#include "records/KSECGDataModel.h"
#include "records/KSHealthReviewBaseViewController.h"
#include "records/KSHistoryReviewItemBaseView.h"

// What both wave reviews share: the load-more button opens the calendar, a
// picked date without records says so on the home and empties the board,
// −1005 shows its text, other failures nothing.
class KSWaveReviewViewController : public KSHealthReviewBaseViewController {
 public:
  void loadMoreButtonAction() { loadMoreHealthHistoryData(); }

 protected:
  // Places the board at the bottom of the view, `spaceBelow` above its end,
  // but never over what lies above `top`: a view too short for the board
  // gets a shorter one.
  void placeBoard(kit::View& board, double height, double spaceBelow, double top);
  void showProgress();
  void hideProgress();
  // The failure of a picked-date load; `emptyBoard` hands the board no list.
  void handlePickedDateError(const kit::Error& error, kit::Date pickedDate, const std::function<void()>& emptyBoard);
  void showOnHome(std::string text);

  // The completion of a record load of `Review`: hides the overlay, then
  // hands the records to the board, or after a failed load of the records
  // around a picked date says why; a failed first page is silent.
  // A reply a later load has overtaken changes nothing (that load ends the overlay).
  template <class Review, class Records>
  static std::function<void(const kit::OptError&, const Records&)> recordsHandler(std::weak_ptr<Review> weak,
                                                                                  std::optional<kit::Date> picked) {
    auto review = weak.lock();
    kit::Generation::Ticket current = review ? review->startRecordsLoad(!picked) : kit::Generation::Ticket();
    return [weak, picked, current](const kit::OptError& error, const Records& records) {
      auto self = weak.lock();
      if (!self) return;
      if (!current) return;
      self->firstPageLoading_ = false;
      self->hideProgress();
      if (!error) self->handToBoard(records);
      else if (picked) self->handlePickedDateError(*error, *picked, [&] { self->emptyBoard(); });
      // The service has no records: an empty board; the next showing still asks again.
      else if (error->failureReason == "noRecord") self->emptyBoard();
    };
  }
};

class KSBloodOxygenReviewVC : public KSWaveReviewViewController {
 public:
  static void registerClass();

  const std::shared_ptr<KSBloodOxygenDataModel>& bloodOxygenDataModel();
  const std::shared_ptr<KSBloodOxygenWaveBoardView>& waveBoardView();
  const kit::ViewPtr& unitIndicatorView();
  const std::shared_ptr<KSHistoryReviewTwoItemDataView>& dataContentView();

  void loadView() override;
  void viewDidLoad() override;
  void didMoveToParentViewController(kit::ViewController* parent) override;

  void didSelectedAtIndex(long index);
  void setInfomationBoardWithModel(const std::shared_ptr<KSBloodOxygenDataModel>& record);
  void startRefreshData();
  void loadMoreBloodOxygenWaveDataWithDate(kit::Date date);
  // On a later turn of the main queue.
  void handToBoard(KSBloodOxygenWaveBoardView::Records records);
  void emptyBoard() { handToBoard({}); }

 private:
  std::shared_ptr<KSBloodOxygenDataModel> bloodOxygenDataModel_;
  std::shared_ptr<KSBloodOxygenWaveBoardView> waveBoardView_;
  kit::ViewPtr unitIndicatorView_;
  std::shared_ptr<KSHistoryReviewTwoItemDataView> dataContentView_;
  std::shared_ptr<KSBloodOxygenDataModel> shownRecord_;
};

class KSECGWaveReviewViewController : public KSWaveReviewViewController {
 public:
  static void registerClass();

  const std::shared_ptr<KSECGDataModel>& ecgDataModel();
  const std::shared_ptr<KSECGWaveBoardView>& waveBoardView();
  const std::shared_ptr<KSHistoryReviewOneItemDataView>& dataContentView();

  void loadView() override;
  void viewDidLoad() override;
  void didMoveToParentViewController(kit::ViewController* parent) override;

  void showECGPulseValueWithIndex(long index);
  void loadMoreECGWaveDataWithDate(kit::Date date);
  void startRefreshData();
  // On a later turn of the main queue; an empty board at once.
  void handToBoard(KSECGWaveBoardView::Records records);
  void emptyBoard() { waveBoardView()->setDataSource({}); }

 private:
  std::shared_ptr<KSECGDataModel> ecgDataModel_;
  std::shared_ptr<KSECGWaveBoardView> waveBoardView_;
  std::shared_ptr<KSHistoryReviewOneItemDataView> dataContentView_;
};
