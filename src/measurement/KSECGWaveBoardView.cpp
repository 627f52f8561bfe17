/*
 * Turns stored ECG records into pages of a horizontally paged board. Setting the records decodes
 * their hex text into one shifted series and one page size per record, and only then tells the
 * base board that a new list is ready; cells later pick up their series by index. Choosing a page
 * centres it first and marks it as current when the centring reports back, while arrows and labels
 * change straight away.
 */
#include "measurement/KSECGWaveBoardView.h"

#include <numeric>

#include "core/KSDataHelper.h"
#include "kit/runtime/run_loop.h"

namespace {

kit::ViewPtr clearBand() {
  auto holder = std::make_shared<kit::View>();
  holder->setBackgroundColor(kit::Color::clearColor());
  return holder;
}

}  // namespace

// --- Cell ---------------------------------------------------------------------------

ECGWaveDisplayViewCell::ECGWaveDisplayViewCell(const kit::Rect& frame) : kit::CollectionViewCell(frame) {
  setUserInteractionEnabled(true);
  // A selected page looks like any other.
  setSelectedBackgroundView(clearBand());
  setBackgroundView(clearBand());
}

// Built on first use and then kept for the life of the cell. The mask makes it follow the cell's
// height; its width comes from the series, in setDataSource.
const kit::ViewPtr& ECGWaveDisplayViewCell::canvasPaintingView() {
  if (!canvasPaintingView_) {
    canvasPaintingView_ = std::make_shared<kit::View>(bounds());
    canvasPaintingView_->setBackgroundColor(kit::Color::clearColor());
    canvasPaintingView_->setAutoresizingMask(kit::ViewAutoresizingFlexibleHeight);
    contentView()->addSubview(canvasPaintingView_);
  }
  return canvasPaintingView_;
}

const std::shared_ptr<KSWaveLineLayer>& ECGWaveDisplayViewCell::lineLayer() {
  if (!lineLayer_) {
    lineLayer_ = makeWaveLineLayer(kLineLayerName, kit::Color::greenColor());
    lineLayer_->setFrame(canvasPaintingView()->bounds());
  }
  return lineLayer_;
}

void ECGWaveDisplayViewCell::setDataSource(std::shared_ptr<const KSWaveSeries> series) {
  // Compares pointers, not samples: a new series object with equal samples is laid out again.
  if (series == dataSource_) return;
  dataSource_ = std::move(series);
  const auto& canvas = canvasPaintingView();
  const size_t count = dataSource_ ? dataSource_->count() : 0;
  // The width follows the sample count. The height stays as it is once positive, and falls back to
  // the cell's own when the canvas has none yet.
  canvas->setFrame({0, 0, KSWaveBoardView::pageWidth(count),
                    canvas->frame().height() > 0 ? canvas->frame().height() : bounds().height()});
  const auto& line = lineLayer();
  line->setFrame(canvas->bounds());
  line->setSeries(dataSource_);
  auto layer = canvas->layer();
  // Walks a copy of the list, because removing a layer changes the original during the loop.
  // Taking out layers by name first leaves a single wave line however often the cell is reused.
  for (const auto& sub : std::vector<kit::LayerPtr>(layer->sublayers()))
    if (sub->name() == kLineLayerName) sub->removeFromSuperlayer();
  layer->addSublayer(line);
}

// --- Board ----------------------------------------------------------------------------

KSECGWaveBoardView::KSECGWaveBoardView() {
  bindOutlet("currentECGTimeLabel", currentECGTimeLabel_);
  bindAction("leftArrowButtonAction:", [this](kit::Object* sender) { leftArrowButtonAction(sender); });
  bindAction("rightArrowButtonAction:", [this](kit::Object* sender) { rightArrowButtonAction(sender); });
}

std::shared_ptr<KSECGWaveBoardView> KSECGWaveBoardView::loadFromNib(const std::shared_ptr<kit::Object>& owner) {
  auto contents = kit::NibLoader::loadNibNamed(kNibName, owner);
  if (!contents || contents->topLevelObjects.empty()) return nullptr;
  // The board must be the first top-level object of the nib; an object of another class gives
  // null, as an empty nib does.
  return std::dynamic_pointer_cast<KSECGWaveBoardView>(contents->topLevelObjects.front());
}

void KSECGWaveBoardView::registerCells(kit::CollectionView& view) {
  view.registerClass<ECGWaveDisplayViewCell>(ECGWaveDisplayViewCell::kReuseIdentifier);
}

KSWaveSeries KSECGWaveBoardView::calculateOneECGWaveBoardViewDataWithData(kit::Bytes samples) {
  KSWaveSeries series;
  series.samples = std::move(samples);
  series.scale = 1;
  // Guards the division: an empty series keeps its default offset. Samples 100, 110 and 120 have a
  // mean of 110, so the offset becomes 10 and they are drawn at 110, 120 and 130.
  if (!series.samples.empty()) {
    const double mean =
        std::accumulate(series.samples.begin(), series.samples.end(), 0.0) / static_cast<double>(series.samples.size());
    if (mean != kBaseLine) series.offset = kBaseLine - mean;
  }
  return series;
}

void KSECGWaveBoardView::prepareDataForECGWavePainting() {
  std::vector<kit::Size> sizes;
  std::vector<std::shared_ptr<const KSWaveSeries>> pages;
  sizes.reserve(dataSource_.size());
  pages.reserve(dataSource_.size());
  const double height = stripHeight();
  // A null record still gets a size and a page, so one index means the same record in dataSource_,
  // itemSizes_ and ecgWavePoints_. Skipping it would shift the pages after it.
  for (const auto& record : dataSource_) {
    auto series = std::make_shared<KSWaveSeries>(calculateOneECGWaveBoardViewDataWithData(
        KSDataHelper::hexDataFromString(record ? record->ecgWaveValue.value_or("") : "")));
    sizes.push_back({pageWidth(series->count()), height});
    pages.push_back(std::move(series));
  }
  itemSizes_ = std::move(sizes);
  ecgWavePoints_ = std::move(pages);
}

void KSECGWaveBoardView::setDataSource(Records records) {
  // Records are compared by pointer, so a record edited in place within the same list does not
  // rebuild the pages; call prepareDataForECGWavePainting for that.
  if (records == dataSource_) return;
  dataSource_ = std::move(records);
  prepareDataForECGWavePainting();
  didPrepareNewList();
}

std::optional<std::string> KSECGWaveBoardView::measureTimeAtIndex(long index) const {
  if (index < 0 || index >= recordCount() || !dataSource_[index]) return std::nullopt;
  return dataSource_[index]->measureTime;
}

std::shared_ptr<kit::CollectionViewCell> KSECGWaveBoardView::cellForItemAtIndexPath(kit::CollectionView& view,
                                                                                    const kit::IndexPath& path) {
  auto cell = std::dynamic_pointer_cast<ECGWaveDisplayViewCell>(
      view.dequeueReusableCellWithReuseIdentifier(ECGWaveDisplayViewCell::kReuseIdentifier, path));
  if (cell && path.item() < static_cast<long>(ecgWavePoints_.size())) cell->setDataSource(ecgWavePoints_[path.item()]);
  return cell;
}

void KSECGWaveBoardView::didSelectItemAtIndexPath(kit::CollectionView&, const kit::IndexPath& path) {
  updateLeftRightButtonStateWithIndexPath(path);
}

void KSECGWaveBoardView::updateLeftRightButtonStateWithIndexPath(const kit::IndexPath& path) {
  const long index = path.item();
  if (index < 0 || index >= recordCount()) return;
  // The centring callback may run after the board is gone, so it holds a weak reference.
  // shared_from_this needs the board to be owned by a shared_ptr already.
  std::weak_ptr<KSECGWaveBoardView> weak =
      std::static_pointer_cast<KSECGWaveBoardView>(std::static_pointer_cast<kit::Object>(shared_from_this()));
  centrePage(index, [weak, index] {
    auto self = weak.lock();
    if (!self) return;
    if (auto strip = self->collectionView())
      for (const auto& cell : strip->visibleCells()) {
        auto at = strip->indexPathForCell(*cell);
        // Sets the flag on all visible cells, which also clears the mark on the page that was
        // selected before.
        cell->setSelected(at && at->item() == index);
      }
    self->currentSelectedRow_ = index;
    self->tellOwner(index);
  });
  updateArrowsForIndex(index);
  fillLabelsWithIndex(index);
}

std::vector<double> KSECGWaveBoardView::scaleGaps() const {
  return isFourInchScreen() ? std::vector<double>{0, 25, 30, 25, 27} : std::vector<double>{8, 12, 12, 12, 8};
}

double KSECGWaveBoardView::scaleOffset() const { return isFourInchScreen() ? -15 : -20; }
