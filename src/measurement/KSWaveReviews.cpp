/*
 * Runs two history screens over stored waves, blood oxygen and ECG, along the same path. Moving a
 * screen to a parent starts a first load while its model's cache is empty, and a date picked in
 * the calendar starts another. Both loads finish in recordsHandler, which passes the list to the
 * board; the board later reports an index, and the screen looks that index up in the board's own
 * list to fill its labels. Views and models are built on first access, so the frames a view is
 * placed by are read at that moment and not again.
 */
#include "measurement/KSWaveReviews.h"

#include <algorithm>

#include "kit/components/progress_hud.h"
#include "kit/components/top_bar_message.h"
#include "kit/controllers/nib.h"
#include "kit/foundation/date_formatter.h"
#include "kit/foundation/text.h"
#include "kit/net/http_client.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/image_view.h"
#include "records/KSHealthDataStateColorControlModel.h"
#include "records/KSReviewColors.h"
#include "ui/UIView+ViewDraw.h"

namespace {

// Positions for loadBoardAtPosition. Each must lead to a view of the class its caller casts to;
// otherwise the cast gives null and the caller builds a bare board without the nib's labels.
constexpr size_t kTwoItemBoard = 1;
constexpr size_t kOneItemBoard = 2;

// True until the record holds a non-empty advice array: a missing model, content that is no array
// and an empty array all count as not yet fetched.
bool needsAdvice(const KSHealthDataModel& record) {
  const auto& advice = record.adviceModel;
  return !advice || !advice->adviceContentDict.is_array() || advice->adviceContentDict.empty();
}

}  // namespace

// --- Shared -------------------------------------------------------------------------------

void KSWaveReviewViewController::placeBoard(kit::View& board, double height, double spaceBelow, double top) {
  // The bottom edge is fixed and the top edge gives way. In a view 500 high with nothing below, a
  // board of 312 starts at 188; with `top` at 220 it starts there and is 280 high.
  const double bottom = view()->bounds().height() - spaceBelow;
  const double y = std::max(bottom - height, top);
  // The inner max keeps the height at zero, not negative, when `top` lies below the bottom edge.
  board.setFrame({0, y, screenWidth(), std::max(0.0, bottom - y)});
  board.setNeedsLayout();
}

void KSWaveReviewViewController::showProgress() { kit::ProgressHUD::showHUDAddedTo(view(), true, false); }

// Clears the view's overlays together: each load calls showProgress, but the reply of an overtaken
// load returns before it gets here, so the latest reply has to end them all.
void KSWaveReviewViewController::hideProgress() { kit::ProgressHUD::hideAllHUDsForView(view(), true); }

// The message goes into the parent's view, so a screen without a parent drops it.
void KSWaveReviewViewController::showOnHome(std::string text) {
  if (auto parent = parentViewController()) kit::TopBarMessage::showInView(parent->view(), 0, std::move(text));
}

// The two cases are told by different fields, the failure reason and the network code. Only the
// first touches the board: after a lost connection the list shown before stays and can still be
// paged.
void KSWaveReviewViewController::handlePickedDateError(const kit::Error& error, kit::Date pickedDate,
                                                       const std::function<void()>& emptyBoard) {
  if (error.failureReason == "noRecord") {
    showOnHome(
        kit::format("所选日期 %@ 附近暂无数据", kit::DateFormatter::wire("yyyy年MM月dd日").stringFromDate(pickedDate)));
    emptyBoard();
  } else if (error.code == kit::kURLErrorNetworkConnectionLost) {
    showOnHome(error.localizedDescription);
  }
}

// --- Oxygen saturation ---------------------------------------------------------------------

void KSBloodOxygenReviewVC::registerClass() {
  kit::ClassRegistry::shared().registerClass<KSBloodOxygenReviewVC>("KSBloodOxygenReviewVC");
}

// One model serves the whole screen: both loads run on it, and its cachedData decides whether a
// move to a parent loads again.
const std::shared_ptr<KSBloodOxygenDataModel>& KSBloodOxygenReviewVC::bloodOxygenDataModel() {
  if (!bloodOxygenDataModel_) bloodOxygenDataModel_ = std::make_shared<KSBloodOxygenDataModel>();
  return bloodOxygenDataModel_;
}

const std::shared_ptr<KSBloodOxygenWaveBoardView>& KSBloodOxygenReviewVC::waveBoardView() {
  if (!waveBoardView_) {
    waveBoardView_ = KSBloodOxygenWaveBoardView::loadFromNib(shared_from_this());
    // A nib that gives no board leaves a plain one, so the returned pointer is set either way.
    if (!waveBoardView_) waveBoardView_ = std::make_shared<KSBloodOxygenWaveBoardView>();
    // The frame is settled once, here, from the view's bounds and the indicator row's lower edge,
    // which is built first if need be.
    placeBoard(*waveBoardView_, KSWaveBoardView::isFourInchScreen() ? 400 : 312, 0,
               unitIndicatorView()->frame().maxY());
    // The screen owns the board and the board keeps the block, so a strong capture would keep both
    // alive for good.
    auto weak = weakAs<KSBloodOxygenReviewVC>();
    waveBoardView_->setLoadMoreButtonBlock([weak] {
      if (auto self = weak.lock()) self->loadMoreButtonAction();
    });
  }
  return waveBoardView_;
}

const kit::ViewPtr& KSBloodOxygenReviewVC::unitIndicatorView() {
  if (!unitIndicatorView_) {
    unitIndicatorView_ =
        std::make_shared<kit::View>(kit::Rect{0, contentScrollView()->frame().maxY(), screenWidth(), 44});
    unitIndicatorView_->setBackgroundColor(kit::Color::clearColor());
    const std::pair<const char*, const char*> entries[] = {{"blood_indicator_systolic", "血氧 / %"},
                                                           {"blood_indicator_pulse", "脉率 / bpm"}};
    // Entry k starts at x = 80 + 100k, so 80 for oxygen and 180 for pulse. The label is placed by
    // the image's frame, three points to its right and three above its top, which is why the image
    // is placed first.
    for (int k = 0; k < 2; ++k) {
      auto image = std::make_shared<kit::ImageView>(kit::Image::imageNamed(entries[k].first));
      image->setFrame({{80.0 + 100 * k, 10}, image->frame().size});
      auto label = UIViewViewDraw::labelWithFrame({}, entries[k].second, kit::Font::systemFontOfSize(11),
                                                  kit::Color::rgba(35 / 255.0, 37 / 255.0, 43 / 255.0), true,
                                                  [](const std::shared_ptr<kit::Label>&) {});
      label->setFrame({{image->frame().maxX() + 3, image->frame().minY() - 3}, label->frame().size});
      unitIndicatorView_->addSubview(image);
      unitIndicatorView_->addSubview(label);
    }
  }
  return unitIndicatorView_;
}

const std::shared_ptr<KSHistoryReviewTwoItemDataView>& KSBloodOxygenReviewVC::dataContentView() {
  if (!dataContentView_) {
    dataContentView_ = std::dynamic_pointer_cast<KSHistoryReviewTwoItemDataView>(
        KSHistoryReviewItemBaseView::loadBoardAtPosition(shared_from_this(), kTwoItemBoard));
    if (!dataContentView_) dataContentView_ = std::make_shared<KSHistoryReviewTwoItemDataView>();
    // Titles are set once, at creation; didSelectedAtIndex later changes the values alone.
    if (auto title = dataContentView_->firstTitleLabel()) title->setText("平均血氧值");
    if (auto title = dataContentView_->secondTitleLabel()) title->setText("平均脉率");
  }
  return dataContentView_;
}

void KSBloodOxygenReviewVC::loadView() {
  // The base goes first, since the indicator row takes its top from the content scroll view's
  // frame when it is built in the next step.
  KSHealthReviewBaseViewController::loadView();
  view()->addSubview(unitIndicatorView());
  addContentForFirstBoardWithView(dataContentView());
}

void KSBloodOxygenReviewVC::viewDidLoad() {
  KSHealthReviewBaseViewController::viewDidLoad();
  brokenLineChartView()->setHidden(true);
  view()->setBackgroundColor(kit::Color::whiteColor());
  view()->addSubview(waveBoardView());
  auto weak = weakAs<KSBloodOxygenReviewVC>();
  // Held by the screen itself, so the block may only capture it weakly.
  setDidFinishedPickDate([weak](kit::Date date) {
    if (auto self = weak.lock()) self->loadMoreBloodOxygenWaveDataWithDate(date);
  });
  waveBoardView()->setDidSelectedCellAtIndex([weak](long index) {
    if (auto self = weak.lock()) self->didSelectedAtIndex(index);
  });
}

void KSBloodOxygenReviewVC::didMoveToParentViewController(kit::ViewController* parent) {
  KSHealthReviewBaseViewController::didMoveToParentViewController(parent);
  // recordsHandler clears firstPageLoading_ after a failure as after a success, so a first page
  // that failed and left the cache empty is asked for again at the next move to a parent. The flag
  // keeps two moves in a row from starting two loads.
  if (bloodOxygenDataModel()->cachedData.empty() && !firstPageLoading_) startRefreshData();
}

void KSBloodOxygenReviewVC::handToBoard(KSBloodOxygenWaveBoardView::Records records) {
  // The records move into the block and so outlive the reply they came with. An empty list from
  // emptyBoard takes the same way.
  dispatchToSelf([records = std::move(records)](KSHealthReviewBaseViewController& base) {
    // The cast holds because the block is run on the very screen that dispatched it.
    static_cast<KSBloodOxygenReviewVC&>(base).waveBoardView()->setDataSource(records);
  });
}

void KSBloodOxygenReviewVC::startRefreshData() {
  showProgress();
  // The nullopt says that no date was picked: the load is counted as a first page, and its failure
  // shows no text.
  bloodOxygenDataModel()->refreshBloodOxygenWaveWithCompletionHandler(
      recordsHandler<KSBloodOxygenReviewVC, KSBloodOxygenDataModel::Records>(weakAs<KSBloodOxygenReviewVC>(),
                                                                             std::nullopt));
}

void KSBloodOxygenReviewVC::loadMoreBloodOxygenWaveDataWithDate(kit::Date date) {
  showProgress();
  // The date is needed twice: by the model as the centre of the request, and by the handler to
  // word a failure.
  bloodOxygenDataModel()->loadHistoryBloodOxygenWaveWithCenterDate(
      date,
      recordsHandler<KSBloodOxygenReviewVC, KSBloodOxygenDataModel::Records>(weakAs<KSBloodOxygenReviewVC>(), date));
}

void KSBloodOxygenReviewVC::didSelectedAtIndex(long index) {
  // The record of the list the board pages through.
  const auto& records = waveBoardView()->dataSource();
  // An index outside the board's list, which is any index when the list is empty, and a null
  // record leave the screen as it was.
  if (index < 0 || index >= static_cast<long>(records.size()) || !records[index]) return;
  auto record = records[index];
  // Set before the advice is asked for, because the reply compares its own record with this one,
  // by pointer.
  shownRecord_ = record;
  const auto& board = dataContentView();
  if (auto label = board->firstValueLabel())
    label->setText(kit::format("%@ %%", record->averageOxygenValue.value_or("")));
  if (auto label = board->secondValueLabel())
    label->setText(kit::format("%@\tBPM", record->averagePulseValue.value_or("")));
  stateButton()->setHidden(false);
  if (!needsAdvice(*record)) {
    setInfomationBoardWithModel(record);
    return;
  }
  auto weak = weakAs<KSBloodOxygenReviewVC>();
  // The reply's error and value are both passed over: the screen is filled from the record's own
  // adviceModel, so a failed fetch ends in an empty advice text where no model is there.
  record->fetchAdviceForType(KSBloodOxygenDataModel::kDataType,
                             [weak, record](const kit::OptError&, const kit::Value&) {
                               auto self = weak.lock();
                               if (!self) return;
                               // The comparison is made inside the dispatched block and not on the
                               // reply, so a page change between the two still counts.
                               self->dispatchToSelf([record](KSHealthReviewBaseViewController& base) {
                                 auto& screen = static_cast<KSBloodOxygenReviewVC&>(base);
                                 // A late reply for a record no longer shown leaves the board alone.
                                 if (screen.shownRecord_ == record) screen.setInfomationBoardWithModel(record);
                               });
                             });
}

void KSBloodOxygenReviewVC::setInfomationBoardWithModel(const std::shared_ptr<KSBloodOxygenDataModel>& record) {
  if (!record) return;
  // Without an advice model the text and the badge's title are emptied, which wipes what an
  // earlier record left. The border colour comes from the average value instead, so it is set
  // either way.
  const auto& advice = record->adviceModel;
  pasteAdviceTextOntoWebView(advice ? advice->adviceHTMLString() : std::string());
  setStateTitle(advice ? advice->riskDescription : std::nullopt);
  stateButton()->layer()->setBorderColor(
      KSHealthDataStateColorControlModel::fetchBloodOxygenColorWithValue(record->averageOxygenValue));
}

// --- ECG ----------------------------------------------------------------------------------------

void KSECGWaveReviewViewController::registerClass() {
  kit::ClassRegistry::shared().registerClass<KSECGWaveReviewViewController>("KSECGWaveReviewViewController");
}

const std::shared_ptr<KSECGDataModel>& KSECGWaveReviewViewController::ecgDataModel() {
  if (!ecgDataModel_) ecgDataModel_ = std::make_shared<KSECGDataModel>();
  return ecgDataModel_;
}

const std::shared_ptr<KSECGWaveBoardView>& KSECGWaveReviewViewController::waveBoardView() {
  if (!waveBoardView_) {
    waveBoardView_ = KSECGWaveBoardView::loadFromNib(shared_from_this());
    if (!waveBoardView_) waveBoardView_ = std::make_shared<KSECGWaveBoardView>();
    // No indicator row here, so the limit above is the scroll view's own lower edge. In a view 568
    // high the bottom lies at 460, and a board of 290 starts at 170 unless the scroll view ends
    // lower.
    placeBoard(*waveBoardView_, KSWaveBoardView::isFourInchScreen() ? 290 : 202, 108,
               contentScrollView()->frame().maxY());
    auto weak = weakAs<KSECGWaveReviewViewController>();
    waveBoardView_->setLoadMoreButtonBlock([weak] {
      if (auto self = weak.lock()) self->loadMoreButtonAction();
    });
  }
  return waveBoardView_;
}

const std::shared_ptr<KSHistoryReviewOneItemDataView>& KSECGWaveReviewViewController::dataContentView() {
  if (!dataContentView_) {
    dataContentView_ = std::dynamic_pointer_cast<KSHistoryReviewOneItemDataView>(
        KSHistoryReviewItemBaseView::loadBoardAtPosition(shared_from_this(), kOneItemBoard));
    if (!dataContentView_) dataContentView_ = std::make_shared<KSHistoryReviewOneItemDataView>();
    if (auto title = dataContentView_->firstTitleLabel()) title->setText("心率");
  }
  return dataContentView_;
}

void KSECGWaveReviewViewController::loadView() {
  KSHealthReviewBaseViewController::loadView();
  const auto& board = dataContentView();
  addContentForFirstBoardWithView(board);
  // Only the first value is filled on this screen, so the board's indicator button and picture are
  // hidden where the nib provides them.
  if (auto button = board->indicatorButton()) button->setHidden(true);
  if (auto image = board->indicatorImageView()) image->setHidden(true);
  contentScrollView()->setScrollEnabled(false);
}

void KSECGWaveReviewViewController::viewDidLoad() {
  KSHealthReviewBaseViewController::viewDidLoad();
  brokenLineChartView()->setHidden(true);
  pageControl()->setHidden(true);
  view()->setBackgroundColor(kit::Color::whiteColor());
  view()->addSubview(waveBoardView());
  auto weak = weakAs<KSECGWaveReviewViewController>();
  setDidFinishedPickDate([weak](kit::Date date) {
    if (auto self = weak.lock()) self->loadMoreECGWaveDataWithDate(date);
  });
  waveBoardView()->setDidSelectedCellAtIndex([weak](long index) {
    if (auto self = weak.lock()) self->showECGPulseValueWithIndex(index);
  });
}

void KSECGWaveReviewViewController::didMoveToParentViewController(kit::ViewController* parent) {
  KSHealthReviewBaseViewController::didMoveToParentViewController(parent);
  // The same rule as on the oxygen screen: load only while the cache is empty and no first page is
  // under way.
  if (ecgDataModel()->cachedData.empty() && !firstPageLoading_) startRefreshData();
}

void KSECGWaveReviewViewController::handToBoard(KSECGWaveBoardView::Records records) {
  dispatchToSelf([records = std::move(records)](KSHealthReviewBaseViewController& base) {
    static_cast<KSECGWaveReviewViewController&>(base).waveBoardView()->setDataSource(records);
  });
}

void KSECGWaveReviewViewController::startRefreshData() {
  showProgress();
  ecgDataModel()->refreshECGWaveWithCompletionHandler(
      recordsHandler<KSECGWaveReviewViewController, KSECGDataModel::Records>(weakAs<KSECGWaveReviewViewController>(),
                                                                             std::nullopt));
}

void KSECGWaveReviewViewController::loadMoreECGWaveDataWithDate(kit::Date date) {
  showProgress();
  ecgDataModel()->loadHistoryECGWaveWithCenterDate(
      date, recordsHandler<KSECGWaveReviewViewController, KSECGDataModel::Records>(
                weakAs<KSECGWaveReviewViewController>(), date));
}

void KSECGWaveReviewViewController::showECGPulseValueWithIndex(long index) {
  const auto& records = waveBoardView()->dataSource();
  // The heart rate is part of the record, so nothing is fetched. A record without one shows just
  // the tab and the unit, not the number of the page before.
  if (index < 0 || index >= static_cast<long>(records.size()) || !records[index]) return;
  if (auto label = dataContentView()->firstValueLabel())
    label->setText(records[index]->heartRate.value_or("") + "\tBPM");
}
