/*
 * Lays white strips behind the rows of a three-across tile grid and draws the tiles. The flow
 * layout positions the items first; prepareLayout then counts tiles and rows, and the attribute
 * methods derive each strip from the first tile of its row. Those methods rely on the counts of
 * the last prepareLayout. A tile cell builds its picture and label on first use, fills them from
 * its model and places them at layout.
 */
#include "content/KSHealthKnowledgeLayout.h"

#include "kit/components/remote_image.h"

void KSHealthKnowledgeLayout::prepareLayout() {
  kit::CollectionViewFlowLayout::prepareLayout();
  registerDecorationClass<KSHealthKonwledgeDecorationView>(kDecorationViewClassKey);
  // Items are asked for only when there is a section; otherwise the count is 0 and neither strips
  // nor tiles are returned.
  cellCount =
      collectionView() && collectionView()->numberOfSections() > 0 ? collectionView()->numberOfItemsInSection(0) : 0;
  // 7 tiles give (7 + 2) / 3 = 3 rows, 6 give 2 and 0 gives none, so a part-filled last row still
  // gets its strip.
  virtualRowCount = (cellCount + 2) / 3;
}

std::optional<kit::CollectionViewLayoutAttributes> KSHealthKnowledgeLayout::layoutAttributesForDecorationViewOfKind(
    const std::string& kind, const kit::IndexPath& indexPath) const {
  // Strip 2 is measured from item 6: with that item at y 200 and 120 high, the strip runs from 195
  // to 325. Without such an item there is no strip.
  auto item = layoutAttributesForItemAtIndexPath(kit::IndexPath::indexPathForItem(indexPath.item() * 3, 0));
  if (!item) return std::nullopt;
  auto strip = kit::CollectionViewLayoutAttributes::forDecorationView(kind, indexPath);
  // Fixed to three 90-point tiles on a 320-point screen.
  strip.frame = {10, item->frame.y() - 5, 300, item->frame.height() + 10};
  strip.zIndex = -1;
  return strip;
}

std::vector<kit::CollectionViewLayoutAttributes> KSHealthKnowledgeLayout::layoutAttributesForElementsInRect(
    const kit::Rect&) const {
  std::vector<kit::CollectionViewLayoutAttributes> all;
  if (auto header = layoutAttributesForSupplementaryViewOfKind(kit::CollectionElementKindSectionHeader,
                                                               kit::IndexPath::indexPathForItem(0, 0)))
    all.push_back(*header);
  for (int64_t r = 0; r < virtualRowCount; ++r)
    if (auto strip =
            layoutAttributesForDecorationViewOfKind(kDecorationViewClassKey, kit::IndexPath::indexPathForItem(r, 0)))
      all.push_back(*strip);
  for (int64_t i = 0; i < cellCount; ++i)
    if (auto item = layoutAttributesForItemAtIndexPath(kit::IndexPath::indexPathForItem(i, 0))) all.push_back(*item);
  return all;
}

KSHealthKonwledgeDecorationView::KSHealthKonwledgeDecorationView(const kit::Rect& frame)
    : kit::CollectionReusableView(frame) {
  setBackgroundColor(kit::Color::whiteColor());
}

KSHealthKnowledgeCollectionCell::KSHealthKnowledgeCollectionCell(const kit::Rect& frame)
    : kit::CollectionViewCell(frame) {
  setBackgroundColor(kit::Color::clearColor());
}

const std::shared_ptr<kit::ImageView>& KSHealthKnowledgeCollectionCell::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<kit::ImageView>(kit::Rect{0, 0, bounds().width(), bounds().height() - 30});
    imageView_->setBackgroundColor(kit::Color::clearColor());
    imageView_->setContentMode(kit::ContentMode::ScaleAspectFit);
  }
  return imageView_;
}

const std::shared_ptr<kit::Label>& KSHealthKnowledgeCollectionCell::titleLabel() {
  if (!titleLabel_) {
    titleLabel_ = std::make_shared<kit::Label>();
    titleLabel_->setBackgroundColor(kit::Color::clearColor());
    titleLabel_->setFont(kit::Font::systemFontOfSize(15));
    titleLabel_->setTextAlignment(kit::TextAlignment::Center);
    titleLabel_->setTextColor(kit::Color::darkGrayColor());
    // A long name shrinks from 15 points down to 7.5 at the least.
    titleLabel_->setAdjustsFontSizeToFitWidth(true);
    titleLabel_->setMinimumScaleFactor(0.5);
  }
  return titleLabel_;
}

// The getters create the views before the members are used directly, and the superview checks keep
// repeated layout passes from adding them again.
void KSHealthKnowledgeCollectionCell::layoutSubviews() {
  kit::CollectionViewCell::layoutSubviews();
  // Directly in the cell (added once the cell is owned).
  if (imageView()->superview().get() != this) addSubview(imageView_);
  if (titleLabel()->superview().get() != this) addSubview(titleLabel_);
  // The picture above, the name in the 30 points below it.
  const kit::Rect b = bounds();
  // A cell 120 high gives the picture 90 and the label the 30 below. In a cell 20 high the picture
  // gets 0, not -10, and the label the whole 20.
  imageView()->setFrame({0, 0, b.width(), std::max(0.0, b.height() - 30)});
  titleLabel()->setFrame({0, imageView_->frame().maxY(), b.width(), b.height() - imageView_->frame().height()});
}

void KSHealthKnowledgeCollectionCell::setTileModel(const std::shared_ptr<KSCommonSenseTileModel>& tile) {
  // This compares pointers, so a model altered in place is not shown again by setting it again.
  if (tile == tileModel_) return;
  tileModel_ = tile;
  kit::setImageWithURL(imageView(), tile ? tile->imageUrl() : std::nullopt,
                       kit::Image::imageNamed("intervention_detail_placeholder"));
  titleLabel()->setText(tile ? tile->tileName : "");
}

void KSHealthKnowledgeCollectionCell::setSelected(bool selected) {
  kit::CollectionViewCell::setSelected(selected);
  // The clear colour lets the white strip show through an unselected tile.
  setBackgroundColor(selected ? kit::Color::darkGrayColor() : kit::Color::clearColor());
}
