#pragma once
// A row of dots, one per page, the current one highlighted; a tap on either
// side of the current dot moves one page that way and sends value-changed.
#include "kit/views/control.h"

namespace kit {

class PageControl : public Control {
 public:
  explicit PageControl(const Rect& frame = {});
  long numberOfPages() const { return pages_; }
  void setNumberOfPages(long n);
  long currentPage() const { return current_; }
  // Clamped to the pages there are.
  void setCurrentPage(long page);
  bool hidesForSinglePage() const { return hidesForSinglePage_; }
  void setHidesForSinglePage(bool h) {
    hidesForSinglePage_ = h;
    setNeedsDisplay();
  }
  std::optional<Color> pageIndicatorTintColor() const { return tint_; }
  void setPageIndicatorTintColor(std::optional<Color> c) {
    tint_ = c;
    setNeedsDisplay();
  }
  std::optional<Color> currentPageIndicatorTintColor() const { return currentTint_; }
  void setCurrentPageIndicatorTintColor(std::optional<Color> c) {
    currentTint_ = c;
    setNeedsDisplay();
  }

  Size sizeForNumberOfPages(long pages) const { return {pages > 0 ? 16.0 * pages - 9 : 0, 37}; }
  void touchesEnded(const Touches& touches) override;
  void drawRect(Canvas& canvas, const Rect& rect) override;

 private:
  long pages_ = 0, current_ = 0;
  bool hidesForSinglePage_ = false;
  std::optional<Color> tint_, currentTint_;
};

}  // namespace kit
