#pragma once
// What the two stored-wave boards of the history share: a horizontal strip
// of pages, one per record, the time and year labels of the current record,
// two arrows that step between records, a load-more button and five scale
// labels, all from the board's nib; a grid drawn under the transparent
// strip. The board only shows what its owner hands it and tells the owner
// which record became current: the last one 0.5 s after each non-empty
// list, then the one each arrow (or, where a board allows it, a tap) moves
// to.
//
// Pages keep one point per sample however long the record, but no page is
// held or drawn whole: a series keeps its samples as the bytes they are
// (the point of sample i is (i, offset + scale × sample)) and a line layer
// draws only the part of it inside the area being drawn.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/controllers/nib.h"
#include "kit/foundation/bytes.h"
#include "kit/views/button.h"
#include "kit/views/collection_view.h"
#include "kit/views/label.h"
#include "kit/views/layer.h"
#include "kit/views/view.h"

// One sample series as points: x = i, y = offset + scale × sample i.
struct KSWaveSeries {
  kit::Bytes samples;
  double scale = 1;
  double offset = 0;

  size_t count() const { return samples.size(); }
  kit::Point pointAt(size_t i) const { return {double(i), offset + scale * samples[i]}; }
};

// A line through a series' points, of which only the part inside the area
// being drawn (grown by the stroke's reach) is built and stroked. The layer
// keeps the shape layer's stroke attributes; its own path is not used. A
// series of one point has no line: that point is drawn as a dot in the
// middle of the layer's width.
class KSWaveLineLayer : public kit::ShapeLayer {
 public:
  // Draws at most `pointLimit` points of the series.
  void setSeries(std::shared_ptr<const KSWaveSeries> series, size_t pointLimit = SIZE_MAX);
  const std::shared_ptr<const KSWaveSeries>& series() const { return series_; }
  // How many points the line goes through.
  size_t pointCount() const;
  // The line's path over the points from `first` to `last` (inclusive).
  kit::Path pathBetween(size_t first, size_t last) const;

  void drawInContext(kit::Canvas& canvas) override;

 private:
  std::shared_ptr<const KSWaveSeries> series_;
  size_t pointLimit_ = SIZE_MAX;
};

// A line layer as both boards' pages carry it: butt caps, miter joins,
// clear fill and background, line width 1.
std::shared_ptr<KSWaveLineLayer> makeWaveLineLayer(const std::string& name, const kit::Color& stroke);

class KSWaveBoardView : public kit::View,
                        public kit::NibConnectable,
                        public kit::CollectionViewDataSource,
                        public kit::CollectionViewDelegateFlowLayout {
 public:
  using LoadMoreButtonBlock = std::function<void()>;
  using DidSelectedCellAtIndex = std::function<void(long index)>;
  static constexpr double kSetUpDelay = 0.5;
  static constexpr double kGridLeft = 50;
  // The narrowest a page is drawn, so a record of one sample or a few is seen.
  static constexpr double kShortestPage = 8;
  static constexpr const char* kLeftArrowImage = "review_wave_left";
  static constexpr const char* kRightArrowImage = "review_wave_right";

  KSWaveBoardView();

  std::shared_ptr<kit::CollectionView> collectionView() const { return collectionView_.lock(); }
  std::shared_ptr<kit::Button> loadMoreButton() const { return loadMoreButton_.lock(); }
  std::shared_ptr<kit::Label> loadMoreYearLabel() const { return loadMoreYearLabel_.lock(); }
  std::shared_ptr<kit::Button> leftArrowButton() const { return leftArrowButton_.lock(); }
  std::shared_ptr<kit::Button> rightArrowButton() const { return rightArrowButton_.lock(); }
  // The width of a page of `count` samples.
  static double pageWidth(size_t count);
  // label1 … label5 as index 0 … 4.
  std::shared_ptr<kit::Label> scaleLabel(size_t index) const;
  // The time label of the current record.
  virtual std::shared_ptr<kit::Label> timeLabel() const = 0;

  const LoadMoreButtonBlock& loadMoreButtonBlock() const { return loadMoreButtonBlock_; }
  void setLoadMoreButtonBlock(LoadMoreButtonBlock block) { loadMoreButtonBlock_ = std::move(block); }
  const DidSelectedCellAtIndex& didSelectedCellAtIndex() const { return didSelectedCellAtIndex_; }
  void setDidSelectedCellAtIndex(DidSelectedCellAtIndex block) { didSelectedCellAtIndex_ = std::move(block); }
  const std::vector<kit::Size>& itemSizes() const { return itemSizes_; }
  // -1: no current page.
  long currentSelectedRow() const { return currentSelectedRow_; }

  // Nib actions.
  void loadMoreButtonAction(kit::Object* sender);
  void leftMoreButtonAction(kit::Object* sender);
  void rightMoreButtonAction(kit::Object* sender);

  void awakeFromNib() override;
  void layoutSubviews() override;
  void drawRect(kit::Canvas& canvas, const kit::Rect& rect) override;

  // The grid's lines over a board of that size: {from, to, width}.
  struct GridLine {
    kit::Point from, to;
    double width = 0;
  };
  virtual std::vector<GridLine> gridLines(kit::Size size) const;

  // kit::CollectionViewDataSource / delegate
  long numberOfItemsInSection(kit::CollectionView& view, long section) override;
  kit::Size sizeForItemAtIndexPath(kit::CollectionView& view, kit::CollectionViewLayout& layout,
                                   const kit::IndexPath& path) override;

  // The main screen is the 4-inch one (568 pt high).
  static bool isFourInchScreen();

 protected:
  // The records' count and the measuring time of one.
  virtual long recordCount() const = 0;
  virtual std::optional<std::string> measureTimeAtIndex(long index) const = 0;
  virtual kit::Color gridColor() const = 0;
  virtual bool drawsVerticalLines() const { return false; }
  // Gaps and offset of the scale labels, by screen.
  virtual std::vector<double> scaleGaps() const = 0;
  virtual double scaleOffset() const = 0;
  virtual void registerCells(kit::CollectionView& view) = 0;

  // After a new list was stored and its pages prepared: reloads the strip,
  // empties the labels for an empty list, else starts the set-up.
  void didPrepareNewList();
  void initCollectionViewState();
  // Scrolls the page to the middle in one batch update, then runs `done`.
  void centrePage(long index, std::function<void()> done);
  void updateArrowsForIndex(long index);
  void fillLabelsWithIndex(long index);
  void markSelectedCellAtIndex(long index, bool selected);
  void tellOwner(long index);
  double stripHeight() const;

  std::vector<kit::Size> itemSizes_;
  long currentSelectedRow_ = -1;

 private:
  void step(long delta);
  std::weak_ptr<KSWaveBoardView> weakSelf();

  std::weak_ptr<kit::CollectionView> collectionView_;
  std::weak_ptr<kit::Button> loadMoreButton_, leftArrowButton_, rightArrowButton_;
  std::weak_ptr<kit::Label> loadMoreYearLabel_;
  std::weak_ptr<kit::Label> label1_, label2_, label3_, label4_, label5_;
  LoadMoreButtonBlock loadMoreButtonBlock_;
  DidSelectedCellAtIndex didSelectedCellAtIndex_;
};
