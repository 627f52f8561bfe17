/*
 * Draws blood oxygen records as a strip of pages, one cell a record, with the oxygen and pulse
 * curves on one canvas. setDataSource() decodes the records' hex strings into pages and sizes
 * before it announces the new list; cells then take a shared page and pass its two series to their
 * line layers. The pulse scale's labels are placed with the same mapping as the pulse curve.
 * Records, pages and sizes run in parallel, so one index must mean the same record in all three.
 */
#include "measurement/KSBloodOxygenWaveBoardView.h"

#include "core/KSDataHelper.h"

namespace {

const kit::Color kOxygenColour = kit::Color::rgba(31 / 255.0, 117 / 255.0, 180 / 255.0);
const kit::Color kPulseColour = kit::Color::rgba(20 / 255.0, 100 / 255.0, 38 / 255.0);
// The pulse scale's column, between the saturation's labels and the grid.
constexpr double kPulseScaleX = 25, kPulseScaleWidth = 22;

// A clear view of the cell's size holding a band that leaves 30 pt free at
// top and bottom.
kit::ViewPtr bandBackground(const kit::Color& band) {
  // Sized so the band's margins stay 30 pt when the cell sizes the holder.
  auto holder = std::make_shared<kit::View>(kit::Rect(0, 0, 100, 100));
  holder->setBackgroundColor(kit::Color::clearColor());
  auto inner = std::make_shared<kit::View>(kit::Rect(0, 30, 100, 40));
  inner->setBackgroundColor(band);
  // Only width and height flex, so the margins stay fixed: in a holder 220 pt high the band
  // becomes 220 - 60 = 160 pt high.
  inner->setAutoresizingMask(kit::ViewAutoresizingFlexibleWidth | kit::ViewAutoresizingFlexibleHeight);
  holder->addSubview(inner);
  return holder;
}

}  // namespace

// --- Cell -------------------------------------------------------------------------

KSBloodOxygenWaveDisplayCell::KSBloodOxygenWaveDisplayCell(const kit::Rect& frame) : kit::CollectionViewCell(frame) {
  setUserInteractionEnabled(true);
  setSelectedBackgroundView(bandBackground(kit::Color::white(0, 0.1)));
  // This band is clear, so a band becomes visible only on a selected cell.
  setBackgroundView(bandBackground(kit::Color::clearColor()));
}

const kit::ViewPtr& KSBloodOxygenWaveDisplayCell::canvasPaintingView() {
  if (!canvasPaintingView_) {
    canvasPaintingView_ = std::make_shared<kit::View>(bounds());
    canvasPaintingView_->setBackgroundColor(kit::Color::clearColor());
    // The width is left out on purpose: setDataSourceDict() sets it from the number of samples,
    // and only the height follows the cell.
    canvasPaintingView_->setAutoresizingMask(kit::ViewAutoresizingFlexibleHeight);
    contentView()->addSubview(canvasPaintingView_);
  }
  return canvasPaintingView_;
}

// Takes its frame from the canvas, which is created by this call if need be. The layer is not
// attached here; setDataSourceDict() does that.
const std::shared_ptr<KSWaveLineLayer>& KSBloodOxygenWaveDisplayCell::bloodOxygenWaveLayer() {
  if (!bloodOxygenWaveLayer_) {
    bloodOxygenWaveLayer_ = makeWaveLineLayer(kOxygenLayerName, kOxygenColour);
    bloodOxygenWaveLayer_->setFrame(canvasPaintingView()->bounds());
  }
  return bloodOxygenWaveLayer_;
}

const std::shared_ptr<KSWaveLineLayer>& KSBloodOxygenWaveDisplayCell::pulseWaveLayer() {
  if (!pulseWaveLayer_) {
    pulseWaveLayer_ = makeWaveLineLayer(kPulseLayerName, kPulseColour);
    pulseWaveLayer_->setFrame(canvasPaintingView()->bounds());
  }
  return pulseWaveLayer_;
}

// Cells are reused, so this replaces whatever page was shown before. Pages are compared by
// pointer: changed samples need a new page object, or the call returns early. A null page empties
// both curves.
void KSBloodOxygenWaveDisplayCell::setDataSourceDict(std::shared_ptr<const KSBloodOxygenWavePage> page) {
  if (page == dataSourceDict_) return;
  dataSourceDict_ = std::move(page);
  const auto& canvas = canvasPaintingView();
  const size_t count = dataSourceDict_ ? dataSourceDict_->oxygen.count() : 0;
  canvas->setFrame({0, 0, KSWaveBoardView::pageWidth(count),
                    canvas->frame().height() > 0 ? canvas->frame().height() : bounds().height()});
  const auto& oxygen = bloodOxygenWaveLayer();
  const auto& pulse = pulseWaveLayer();
  oxygen->setFrame(canvas->bounds());
  pulse->setFrame(canvas->bounds());
  if (dataSourceDict_) {
    // The series pointers below share ownership of the whole page, so the samples stay alive while
    // a layer uses them, even after the board has dropped its list.
    auto owner = dataSourceDict_;
    oxygen->setSeries(std::shared_ptr<const KSWaveSeries>(owner, &owner->oxygen));
    // The pulse layer also gets the oxygen count, the number the page's width is derived from.
    pulse->setSeries(std::shared_ptr<const KSWaveSeries>(owner, &owner->pulse), count);
  } else {
    oxygen->setSeries(nullptr);
    pulse->setSeries(nullptr);
  }
  auto layer = canvas->layer();
  // Walks a copy, because removing a layer changes the canvas's own list during the loop.
  for (const auto& sub : std::vector<kit::LayerPtr>(layer->sublayers()))
    if (sub->name() == kPulseLayerName || sub->name() == kOxygenLayerName) sub->removeFromSuperlayer();
  // Added in this order, the pulse curve lies above the oxygen curve.
  layer->addSublayer(oxygen);
  layer->addSublayer(pulse);
}

// --- Board -------------------------------------------------------------------------

KSBloodOxygenWaveBoardView::KSBloodOxygenWaveBoardView() {
  // These names have to match the ones used in the nib, as the connections are looked up by
  // string.
  bindOutlet("currentWaveTimeLabel", currentWaveTimeLabel_);
  bindAction("leftMoreButtonAction:", [this](kit::Object* sender) { leftMoreButtonAction(sender); });
  bindAction("rightMoreButtonAction:", [this](kit::Object* sender) { rightMoreButtonAction(sender); });
}

// Gives null when the nib cannot be loaded, holds no objects, or its first top-level object is of
// another class, so callers must check the result.
std::shared_ptr<KSBloodOxygenWaveBoardView> KSBloodOxygenWaveBoardView::loadFromNib(
    const std::shared_ptr<kit::Object>& owner) {
  auto contents = kit::NibLoader::loadNibNamed(kNibName, owner);
  if (!contents || contents->topLevelObjects.empty()) return nullptr;
  return std::dynamic_pointer_cast<KSBloodOxygenWaveBoardView>(contents->topLevelObjects.front());
}

// Makes one label per pulse scale value, in the order of kPulseScaleValues; layoutSubviews()
// relies on that order. The y of 0 is provisional, since the strip's frame is only used at layout.
void KSBloodOxygenWaveBoardView::awakeFromNib() {
  KSWaveBoardView::awakeFromNib();
  const auto saturation = scaleLabel(0);
  // The pulse labels copy the font of the first saturation label so both scales look alike, with
  // 11 pt as the fallback.
  const kit::Font font = saturation ? saturation->font() : kit::Font::systemFontOfSize(11);
  for (int value : kPulseScaleValues) {
    auto label = std::make_shared<kit::Label>(kit::Rect(kPulseScaleX, 0, kPulseScaleWidth, font.lineHeight()));
    label->setText(std::to_string(value));
    label->setFont(font);
    label->setTextColor(kPulseColour);
    label->setTextAlignment(kit::TextAlignment::Right);
    label->setBackgroundColor(kit::Color::clearColor());
    addSubview(label);
    pulseScaleLabels_.push_back(std::move(label));
  }
}

// The base layout runs first because the labels are placed from the strip's frame.
void KSBloodOxygenWaveBoardView::layoutSubviews() {
  KSWaveBoardView::layoutSubviews();
  auto strip = collectionView();
  if (!strip) return;
  const kit::Rect area = strip->frame();
  for (size_t i = 0; i < pulseScaleLabels_.size(); ++i) {
    const auto value = static_cast<uint8_t>(kPulseScaleValues[i]);
    // Sends the scale value through the curve's own mapping as a one-sample series, so a label
    // cannot drift from the curve when the scale or offset changes. The value must fit in a byte.
    const double y = area.minY() + calculateOneWaveBoardViewDataWithData({value}, true).pointAt(0).y;
    const auto& label = pulseScaleLabels_[i];
    kit::Rect f = label->frame();
    // Centres the label on its height: for y 120 and a label 14 pt high the top is 113.
    label->setFrame({f.x(), y - f.height() / 2, f.width(), f.height()});
    label->setHidden(y < area.minY() || y > area.maxY());
  }
}

void KSBloodOxygenWaveBoardView::registerCells(kit::CollectionView& view) {
  view.registerClass<KSBloodOxygenWaveDisplayCell>(KSBloodOxygenWaveDisplayCell::kReuseIdentifier);
}

// Pairs the samples with the scale and offset that turn them into heights. The scales are negative
// because y grows downwards while larger values belong higher up.
KSWaveSeries KSBloodOxygenWaveBoardView::calculateOneWaveBoardViewDataWithData(kit::Bytes samples, bool isPulse) {
  KSWaveSeries series;
  series.samples = std::move(samples);
  if (!isFourInchScreen()) {
    // In this layout both curves share one mapping, with an offset of 150. In the other one oxygen
    // has 180, and pulse has 235 with a steeper scale.
    series.scale = -1;
    series.offset = 255 - 105;
  } else if (isPulse) {
    series.scale = -1.3;
    series.offset = 255 - 20;
  } else {
    series.scale = -1;
    series.offset = 255 - 75;
  }
  return series;
}

// A null record or a missing hex string still gets a page and a size, so later indices do not
// shift. The width comes from the oxygen samples alone.
void KSBloodOxygenWaveBoardView::prepareDataForWavePainting() {
  std::vector<kit::Size> sizes;
  std::vector<std::shared_ptr<const KSBloodOxygenWavePage>> pages;
  sizes.reserve(dataSource_.size());
  pages.reserve(dataSource_.size());
  const double height = stripHeight();
  for (const auto& record : dataSource_) {
    auto page = std::make_shared<KSBloodOxygenWavePage>();
    page->oxygen = calculateOneWaveBoardViewDataWithData(
        KSDataHelper::hexDataFromString(record ? record->orignalOxygenValue.value_or("") : ""), false);
    page->pulse = calculateOneWaveBoardViewDataWithData(
        KSDataHelper::hexDataFromString(record ? record->orignalPulseValue.value_or("") : ""), true);
    sizes.push_back({pageWidth(page->oxygen.count()), height});
    pages.push_back(std::move(page));
  }
  itemSizes_ = std::move(sizes);
  wavePointsDictArray_ = std::move(pages);
}

// An equal list is ignored. Otherwise pages and sizes must be ready before didPrepareNewList(), as
// the cells are filled from them.
void KSBloodOxygenWaveBoardView::setDataSource(Records records) {
  if (records == dataSource_) return;
  dataSource_ = std::move(records);
  prepareDataForWavePainting();
  didPrepareNewList();
}

// Gives no time for a negative index, one past the end or a null record.
std::optional<std::string> KSBloodOxygenWaveBoardView::measureTimeAtIndex(long index) const {
  if (index < 0 || index >= recordCount() || !dataSource_[index]) return std::nullopt;
  return dataSource_[index]->measureTime;
}

std::shared_ptr<kit::CollectionViewCell> KSBloodOxygenWaveBoardView::cellForItemAtIndexPath(
    kit::CollectionView& view, const kit::IndexPath& path) {
  auto cell = std::dynamic_pointer_cast<KSBloodOxygenWaveDisplayCell>(
      view.dequeueReusableCellWithReuseIdentifier(KSBloodOxygenWaveDisplayCell::kReuseIdentifier, path));
  // The index is checked against the prepared pages, and a failed dequeue or cast returns null.
  if (cell && path.item() < static_cast<long>(wavePointsDictArray_.size()))
    cell->setDataSourceDict(wavePointsDictArray_[path.item()]);
  return cell;
}

// Both layouts list five gaps. The same screen test selects the curves' scale and offset and the
// value in scaleOffset(), so a change to one layout should be checked against all three.
std::vector<double> KSBloodOxygenWaveBoardView::scaleGaps() const {
  return isFourInchScreen() ? std::vector<double>{0, 25, 30, 25, 27} : std::vector<double>{8, 12, 12, 10, 10};
}

double KSBloodOxygenWaveBoardView::scaleOffset() const { return isFourInchScreen() ? -9 : -20; }
