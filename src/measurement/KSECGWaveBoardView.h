#pragma once
// The ECG wave board: one page per stored ECG record, its series as one
// green line over a red grid, drawn with its mean at y = 120. Pages page by
// the oxygen board's rules; a tap on a page also makes it current.
#include <memory>
#include <vector>

#include "measurement/KSWaveBoardView.h"
#include "records/KSECGDataModel.h"

class ECGWaveDisplayViewCell : public kit::CollectionViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "kECGWaveDisplayViewCellKey";
  static constexpr const char* kLineLayerName = "kLineLayerNameKey";

  explicit ECGWaveDisplayViewCell(const kit::Rect& frame = {});

  const std::shared_ptr<const KSWaveSeries>& dataSource() const { return dataSource_; }
  // The same series again changes nothing.
  void setDataSource(std::shared_ptr<const KSWaveSeries> series);
  const kit::ViewPtr& canvasPaintingView();
  const std::shared_ptr<KSWaveLineLayer>& lineLayer();

 private:
  std::shared_ptr<const KSWaveSeries> dataSource_;
  kit::ViewPtr canvasPaintingView_;
  std::shared_ptr<KSWaveLineLayer> lineLayer_;
};

class KSECGWaveBoardView : public KSWaveBoardView {
 public:
  using Records = std::vector<std::shared_ptr<KSECGDataModel>>;
  static constexpr const char* kNibName = "ECGWaveResource";
  static constexpr double kBaseLine = 120;

  KSECGWaveBoardView();
  static std::shared_ptr<KSECGWaveBoardView> loadFromNib(const std::shared_ptr<kit::Object>& owner);

  std::shared_ptr<kit::Label> currentECGTimeLabel() const { return currentECGTimeLabel_.lock(); }
  std::shared_ptr<kit::Label> timeLabel() const override { return currentECGTimeLabel(); }

  const Records& dataSource() const { return dataSource_; }
  void setDataSource(Records records);
  const std::vector<std::shared_ptr<const KSWaveSeries>>& ecgWavePoints() const { return ecgWavePoints_; }
  void prepareDataForECGWavePainting();
  // y = b + (120 − mean): the series drawn with its mean on y = 120.
  static KSWaveSeries calculateOneECGWaveBoardViewDataWithData(kit::Bytes samples);

  void leftArrowButtonAction(kit::Object* sender) { leftMoreButtonAction(sender); }
  void rightArrowButtonAction(kit::Object* sender) { rightMoreButtonAction(sender); }

  std::shared_ptr<kit::CollectionViewCell> cellForItemAtIndexPath(kit::CollectionView& view,
                                                                  const kit::IndexPath& path) override;
  void didSelectItemAtIndexPath(kit::CollectionView& view, const kit::IndexPath& path) override;
  void updateLeftRightButtonStateWithIndexPath(const kit::IndexPath& path);

 protected:
  long recordCount() const override { return static_cast<long>(dataSource_.size()); }
  std::optional<std::string> measureTimeAtIndex(long index) const override;
  kit::Color gridColor() const override { return kit::Color::redColor(); }
  bool drawsVerticalLines() const override { return true; }
  std::vector<double> scaleGaps() const override;
  double scaleOffset() const override;
  void registerCells(kit::CollectionView& view) override;

 private:
  std::weak_ptr<kit::Label> currentECGTimeLabel_;
  Records dataSource_;
  std::vector<std::shared_ptr<const KSWaveSeries>> ecgWavePoints_;
};
