#pragma once
// The knowledge home's grid: a flow layout that lays a white strip behind
// each row of three tiles, the strip view, and the tile cell.
#include <memory>

#include "content/KSCommonSenseTileModel.h"
#include "kit/views/collection_view.h"
#include "kit/views/image_view.h"
#include "kit/views/label.h"

inline constexpr const char* kDecorationViewClassKey = "kDecorationViewClassKey";

class KSHealthKnowledgeLayout : public kit::CollectionViewFlowLayout {
 public:
  int64_t cellCount = 0;
  // Rows of three: the count divided by 3, rounded up.
  int64_t virtualRowCount = 0;

  void prepareLayout() override;
  // The strip of row r: x 10, width 300, from 5 above item 3r to 5 below it, behind the tiles.
  std::optional<kit::CollectionViewLayoutAttributes> layoutAttributesForDecorationViewOfKind(
      const std::string& kind, const kit::IndexPath& indexPath) const override;
  // The header, the strips and every item, whatever the rect.
  std::vector<kit::CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(
      const kit::Rect& rect) const override;
};

class KSHealthKonwledgeDecorationView : public kit::CollectionReusableView {
 public:
  explicit KSHealthKonwledgeDecorationView(const kit::Rect& frame = {});
};

class KSHealthKnowledgeCollectionCell : public kit::CollectionViewCell {
 public:
  explicit KSHealthKnowledgeCollectionCell(const kit::Rect& frame = {});

  const std::shared_ptr<KSCommonSenseTileModel>& tileModel() const { return tileModel_; }
  // Shows the tile's picture (placeholder until it comes) and name; the same tile again changes nothing.
  void setTileModel(const std::shared_ptr<KSCommonSenseTileModel>& tile);
  const std::shared_ptr<kit::ImageView>& imageView();
  const std::shared_ptr<kit::Label>& titleLabel();

  void setSelected(bool selected) override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<KSCommonSenseTileModel> tileModel_;
  std::shared_ptr<kit::ImageView> imageView_;
  std::shared_ptr<kit::Label> titleLabel_;
};
