#pragma once
// A row of the health-check home: the item's title and image, and a thick
// bar whose length and colour show the level of the member's latest record
// of the item (0 to 100). The bar springs out from nothing whenever the row
// is handed a different row dictionary; the very same dictionary again
// changes nothing.
#include <memory>
#include <optional>

#include "kit/foundation/value.h"
#include "kit/graphics/color.h"
#include "kit/views/layer.h"
#include "kit/views/table_view_cell.h"

inline constexpr const char* kMainCellButtonTitleKey = "kMainCellButtonTitleKey";
inline constexpr const char* kMainCellButtonBKImageKey = "kMainCellButtonBKImageKey";
inline constexpr const char* kMainCellProgressValueKey = "kMainCellProgressValueKey";
inline constexpr const char* kMainCellCheckItemTypeKey = "kMainCellCheckItemTypeKey";

// A row dictionary; rows are compared by identity.
using KSHealthCheckRow = std::shared_ptr<const kit::Value>;

class KSHealthCheckHomeTableViewCell : public kit::TableViewCell {
 public:
  static constexpr const char* kStrokeAnimationKey = "layerStrokeAnimation";
  static constexpr double kBarStart = 114;
  static constexpr double kBarLength = 165;
  static constexpr double kBarY = 23;
  static constexpr double kSpringBounciness = 8;

  KSHealthCheckHomeTableViewCell(kit::TableViewCellStyle style, std::string reuseIdentifier);

  const KSHealthCheckRow& cellAttributte() const { return cellAttributte_; }
  void setCellAttributte(KSHealthCheckRow row);
  // Worked out from the row's level each time; nothing above 100.
  std::optional<kit::Color> fillColor() const;
  void setFillColor(std::optional<kit::Color> color) { storedFillColor_ = color; }
  const kit::ShapeLayerPtr& progressLayer();

  // Springs the bar's end from 0 to `end`.
  void animateToStrokeEnd(double end);

 private:
  double progressValue() const;

  KSHealthCheckRow cellAttributte_;
  std::optional<kit::Color> storedFillColor_;
  kit::ShapeLayerPtr progressLayer_;
};
