#pragma once
// A table row's view: a content view with text, detail and image views laid
// out by style, an accessory (type or view), selection and highlight with a
// selection style, and a reuse identifier.
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/views/button.h"
#include "kit/views/image_view.h"
#include "kit/views/label.h"
#include "kit/views/view.h"

namespace kit {

enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark, DetailButton };
enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };

class TableViewCell : public View {
 public:
  explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = "");
  // A plain constructor (frame only) for class registries.
  explicit TableViewCell(const Rect& frame);
  ~TableViewCell() override;

  TableViewCellStyle style() const { return style_; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  void setReuseIdentifier(std::string id) { reuseIdentifier_ = std::move(id); }
  // Called before a pooled cell is handed out again.
  virtual void prepareForReuse();

  // Holds the cell's own views (in the cell once the cell is owned).
  const std::shared_ptr<View>& contentView();
  // Made on first use; the detail label exists only for styles that show one.
  std::shared_ptr<Label> textLabel();
  std::shared_ptr<Label> detailTextLabel();
  std::shared_ptr<ImageView> imageView();

  TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
  void setAccessoryType(TableViewCellAccessoryType t) {
    accessoryType_ = t;
    setNeedsLayout();
    setNeedsDisplay();
  }
  const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
  void setAccessoryView(std::shared_ptr<View> v);
  TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(TableViewCellSelectionStyle s) { selectionStyle_ = s; }
  const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<View> v);
  const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackgroundView_; }
  void setSelectedBackgroundView(std::shared_ptr<View> v);

  // The text moves right by level × width.
  long indentationLevel() const { return indentationLevel_; }
  void setIndentationLevel(long level) {
    indentationLevel_ = std::max(0L, level);
    setNeedsLayout();
  }
  double indentationWidth() const { return indentationWidth_; }
  void setIndentationWidth(double w) {
    indentationWidth_ = w;
    setNeedsLayout();
  }

  // The delete button a swipe shows at the row's right end, the content
  // moved aside for it; the table sets it.
  bool isShowingDeleteConfirmation() const { return deleteButton_ != nullptr; }
  const std::shared_ptr<Button>& deleteConfirmationButton() const { return deleteButton_; }

  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected, bool animated = false);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted, bool animated = false);

  void layoutSubviews() override;
  void drawRect(Canvas& canvas, const Rect& rect) override;

  static constexpr double kAccessoryWidth = 33;

 private:
  friend class TableView;
  void showSelection();
  void attach();
  void showDeleteConfirmation(std::function<void()> tapped);
  void hideDeleteConfirmation();
  TableViewCellStyle style_;
  std::string reuseIdentifier_;
  std::shared_ptr<View> contentView_;
  std::shared_ptr<Label> textLabel_, detailTextLabel_;
  std::shared_ptr<ImageView> imageView_;
  TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
  std::shared_ptr<View> accessoryView_, backgroundView_, selectedBackgroundView_, selectionFill_;
  TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
  bool selected_ = false, highlighted_ = false;
  // Set by the table that shows the cell.
  std::optional<Color> separatorColor_;
  double separatorInset_ = 15, separatorInsetRight_ = 0;
  long indentationLevel_ = 0;
  double indentationWidth_ = 10;
  std::shared_ptr<Button> deleteButton_;
};

using TableViewCellPtr = std::shared_ptr<TableViewCell>;

}  // namespace kit
