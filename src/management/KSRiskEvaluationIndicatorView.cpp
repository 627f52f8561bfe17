/*
 * Paints the risk gauge and keeps one live bar on top of it. The scale, captions and axis lines
 * are redrawn on each drawRect pass, while the current-level bar is a label subview that
 * setCurrentRiskLevel places. Both halves measure from drawGraphicRect, which is worked out from
 * the bounds at the time of the call. The bar is positioned only when a new level arrives, so the
 * view needs its size before the level is set.
 */
#include "management/KSRiskEvaluationIndicatorView.h"

#include <algorithm>

#include "kit/graphics/canvas.h"
#include "kit/graphics/path.h"
#include "management/KSReportScreenSupport.h"

namespace {

using KSReportScreenSupport::rgb;

// Draws a label's text at the label's frame, as the label would.
void drawLabel(kit::Canvas& canvas, kit::Label& label) {
  // The label draws from its own origin, so the canvas is shifted first; without the restore, each
  // label's offset would add to the next one's.
  canvas.save();
  canvas.translate(label.frame().x(), label.frame().y());
  label.drawRect(canvas, label.bounds());
  canvas.restore();
}

}  // namespace

KSRiskEvaluationIndicatorView::KSRiskEvaluationIndicatorView(const kit::Rect& frame) : kit::View(frame) {
  setBackgroundColor(kit::Color::whiteColor());
}

const std::vector<KSRiskEvaluationIndicatorView::CoordinateInfo>& KSRiskEvaluationIndicatorView::drawCoordinateInfos() {
  // Filled on first use. The order matters: the index is both the row number from the top and the
  // step picked by currentRiskFillColor.
  if (drawCoordinateInfos_.empty()) {
    drawCoordinateInfos_ = {
        {rgb(247, 46, 54), "极高风险"}, {rgb(249, 146, 43), "高风险"}, {rgb(254, 222, 51), "中等风险"},
        {rgb(137, 198, 252), "低风险"}, {rgb(61, 221, 0), "极低风险"},
    };
  }
  return drawCoordinateInfos_;
}

kit::Color KSRiskEvaluationIndicatorView::currentRiskFillColor() {
  const auto& steps = drawCoordinateInfos();
  const double l = currentRiskLevel_;
  // Doubled levels fall into bands two wide, counted from the bottom row: a given 3 becomes 6 and
  // picks step 2, a given 3.5 becomes 7 and picks step 1.
  size_t step = l <= 2 ? 4 : l <= 4 ? 3 : l <= 6 ? 2 : l <= 8 ? 1 : 0;
  return steps[step].kXcoordinateColorValueKey;
}

const std::shared_ptr<kit::Label>& KSRiskEvaluationIndicatorView::riskRectLabel() {
  if (!riskRectLabel_) {
    riskRectLabel_ = std::make_shared<kit::Label>(kit::Rect{});
    riskRectLabel_->setBackgroundColor(kit::Color::clearColor());
  }
  return riskRectLabel_;
}

void KSRiskEvaluationIndicatorView::setCurrentRiskLevel(double level) {
  if (level == lastGivenLevel_) return;
  lastGivenLevel_ = level;
  // The lower bound keeps a bar one tenth of the height visible, and the upper bound stops it
  // rising above the scale: 0.3 gives 1, 7 gives 10. This must be stored before the colour is
  // asked for below.
  currentRiskLevel_ = std::clamp(level * 2, 1.0, 10.0);
  const auto& bar = riskRectLabel();
  bar->removeFromSuperview();
  bar->setBackgroundColor(currentRiskFillColor());
  const kit::Rect g = drawGraphicRect();
  // Each row stands for two units, so a given 3 becomes 6 and the bar covers 6/10 of the height,
  // level with the top of the third row.
  const double h = currentRiskLevel_ / 10 * g.height();
  // The bar is centred on x 185, which is where the second caption's centre falls when the bounds
  // start at 0: 55 + 130.
  bar->setFrame({185 - 30, g.maxY() - h, 60, h});
  addSubview(bar);
}

kit::Rect KSRiskEvaluationIndicatorView::drawGraphicRect() {
  const kit::Rect b = bounds();
  // The 55 on the left holds the level names; of the 30 taken from the height, 3 lie above the
  // graphic and 27 below it for the captions.
  drawGraphicRect_ = {b.x() + 55, b.y() + 3, b.width() - 55, b.height() - 30};
  return drawGraphicRect_;
}

void KSRiskEvaluationIndicatorView::drawRect(kit::Canvas& canvas, const kit::Rect&) {
  drawXcoordinatesWithContext(canvas);
  drawCoordinateLinesWithContext(canvas);
}

void KSRiskEvaluationIndicatorView::drawXcoordinatesWithContext(kit::Canvas& canvas) {
  const auto& steps = drawCoordinateInfos();
  if (steps.empty()) return;
  const kit::Rect g = drawGraphicRect();
  const double rowHeight = g.height() / 5;
  // Indexed by the same counter as the steps, so it needs an entry for each; the blanks fill the
  // rows that have no column.
  static const char* const kCaptions[] = {"风险等级", "当前风险", "理想风险", "", ""};
  for (size_t i = 0; i < steps.size(); ++i) {
    const double rowTop = g.y() + rowHeight * static_cast<double>(i);
    auto name = labelWithText(steps[i].kXcoordinateValueText, 13, true);
    kit::Rect f = name->frame();
    // Right-aligned to end 3 left of the vertical axis and centred on the row's height.
    name->setFrame({g.x() - 3 - f.width(), rowTop + rowHeight / 2 - f.height() / 2, f.width(), f.height()});
    drawLabel(canvas, *name);

    const kit::Rect row{g.x() + 20, rowTop, 60, rowHeight};
    canvas.fillRect(row, steps[i].kXcoordinateColorValueKey);

    auto caption = labelWithText(kCaptions[i], 13, true);
    f = caption->frame();
    // Columns are 60 wide with gaps of 20, so the centres lie 50, 130 and 210 right of the axis
    // for the first three captions.
    const double centreX = g.x() + 20 + 30 * (2.0 * static_cast<double>(i) + 1) + 20 * static_cast<double>(i);
    caption->setFrame({centreX - f.width() / 2, g.maxY() + f.height() / 2, f.width(), f.height()});
    drawLabel(canvas, *caption);

    // The bottom step is repeated 160 further right, spanning 180 to 240 from the axis, centred
    // over the third caption at 210.
    if (i == 4)
      canvas.fillRect({row.x() + 160, row.y(), row.width(), row.height()}, steps[i].kXcoordinateColorValueKey);
  }
}

void KSRiskEvaluationIndicatorView::drawCoordinateLinesWithContext(kit::Canvas& canvas) {
  const kit::Rect g = drawGraphicRect();
  const kit::Color grey = kit::Color::grayColor();
  kit::Path vertical;
  vertical.moveTo({g.x(), g.y()});
  vertical.lineTo({g.x(), g.maxY()});
  vertical.setLineWidth(1);
  canvas.strokePath(vertical, grey);
  kit::Path horizontal;
  horizontal.moveTo({bounds().x(), g.maxY()});
  horizontal.lineTo({g.maxX(), g.maxY()});
  horizontal.setLineWidth(1);
  canvas.strokePath(horizontal, grey);
}

std::shared_ptr<kit::Label> KSRiskEvaluationIndicatorView::labelWithText(const std::string& text, double fontSize,
                                                                         bool sizeToFit) {
  auto label = std::make_shared<kit::Label>(kit::Rect{});
  label->setBackgroundColor(kit::Color::clearColor());
  label->setFont(kit::Font::systemFontOfSize(fontSize));
  label->setTextColor(kit::Color::blackColor());
  label->setNumberOfLines(0);
  label->setTextAlignment(kit::TextAlignment::Center);
  label->setText(text);
  // Sizing comes last because it depends on the font and text set above; callers read the
  // resulting frame to place the label.
  if (sizeToFit) label->sizeToFit();
  return label;
}
