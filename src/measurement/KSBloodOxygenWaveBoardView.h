#pragma once
// The oxygen-saturation wave board: one page per stored record with its
// saturation and pulse series as two thin lines over a grey grid. A tap on
// a page changes nothing: only the set-up and the arrows move the current
// page.
#include <memory>
#include <vector>

#include "measurement/KSWaveBoardView.h"
#include "records/KSBloodOxygenDataModel.h"

// One record's page: the two series, the pulse drawn as far as the
// saturation series goes.
struct KSBloodOxygenWavePage {
  KSWaveSeries oxygen;  // "kBloodOxygenValueKey"
  KSWaveSeries pulse;   // "kPulseWaveValueKey"
};

class KSBloodOxygenWaveDisplayCell : public kit::CollectionViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "kBloodOxygenWaveDisplayViewCellKey";
  static constexpr const char* kOxygenLayerName = "kBloodOxygenWaveLineLayerNameKey";
  static constexpr const char* kPulseLayerName = "kPulseWaveLineLayerNameKey";

  explicit KSBloodOxygenWaveDisplayCell(const kit::Rect& frame = {});

  const std::shared_ptr<const KSBloodOxygenWavePage>& dataSourceDict() const { return dataSourceDict_; }
  // The same page again changes nothing.
  void setDataSourceDict(std::shared_ptr<const KSBloodOxygenWavePage> page);
  const kit::ViewPtr& canvasPaintingView();
  const std::shared_ptr<KSWaveLineLayer>& bloodOxygenWaveLayer();
  const std::shared_ptr<KSWaveLineLayer>& pulseWaveLayer();

 private:
  std::shared_ptr<const KSBloodOxygenWavePage> dataSourceDict_;
  kit::ViewPtr canvasPaintingView_;
  std::shared_ptr<KSWaveLineLayer> bloodOxygenWaveLayer_, pulseWaveLayer_;
};

class KSBloodOxygenWaveBoardView : public KSWaveBoardView {
 public:
  using Records = std::vector<std::shared_ptr<KSBloodOxygenDataModel>>;
  static constexpr const char* kNibName = "KSBloodOxygenWaveBoardView";

  KSBloodOxygenWaveBoardView();
  // The nib's first object, loaded with `owner`; nullptr when it is missing.
  static std::shared_ptr<KSBloodOxygenWaveBoardView> loadFromNib(const std::shared_ptr<kit::Object>& owner);

  std::shared_ptr<kit::Label> currentWaveTimeLabel() const { return currentWaveTimeLabel_.lock(); }
  std::shared_ptr<kit::Label> timeLabel() const override { return currentWaveTimeLabel(); }

  const Records& dataSource() const { return dataSource_; }
  // The same records in the same order change nothing; otherwise the pages
  // are prepared, the strip reloaded and the set-up started.
  void setDataSource(Records records);
  const std::vector<std::shared_ptr<const KSBloodOxygenWavePage>>& wavePointsDictArray() const {
    return wavePointsDictArray_;
  }
  void prepareDataForWavePainting();
  // One series: SpO2 y = 180 − b and pulse y = 235 − 1.3 b on the 4-inch
  // screen, both 150 − b on others.
  static KSWaveSeries calculateOneWaveBoardViewDataWithData(kit::Bytes samples, bool isPulse);

  // The pulse has a scale of its own beside the saturation's (label1 …
  // label5): on the 4-inch screen a beat is drawn 1.3 pt high and 55 pt
  // lower than a saturation percent, so the saturation's labels would
  // misname it. A label whose value lies outside the strip is hidden.
  static constexpr int kPulseScaleValues[] = {160, 120, 80, 40};
  const std::vector<std::shared_ptr<kit::Label>>& pulseScaleLabels() const { return pulseScaleLabels_; }

  void awakeFromNib() override;
  void layoutSubviews() override;

  std::shared_ptr<kit::CollectionViewCell> cellForItemAtIndexPath(kit::CollectionView& view,
                                                                  const kit::IndexPath& path) override;
  bool shouldSelectItemAtIndexPath(kit::CollectionView&, const kit::IndexPath&) override { return false; }

 protected:
  long recordCount() const override { return static_cast<long>(dataSource_.size()); }
  std::optional<std::string> measureTimeAtIndex(long index) const override;
  kit::Color gridColor() const override { return kit::Color::grayColor(); }
  std::vector<double> scaleGaps() const override;
  double scaleOffset() const override;
  void registerCells(kit::CollectionView& view) override;

 private:
  std::weak_ptr<kit::Label> currentWaveTimeLabel_;
  Records dataSource_;
  std::vector<std::shared_ptr<const KSBloodOxygenWavePage>> wavePointsDictArray_;
  std::vector<std::shared_ptr<kit::Label>> pulseScaleLabels_;
};
