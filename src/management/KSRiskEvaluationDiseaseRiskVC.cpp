/*
 * Shows one disease's risk report in a table: heading, gauge and description in the table header,
 * risk factors as rows, the doctor's comment in the footer. loadView puts the views together,
 * didMoveToParentViewController fetches the report unless it is already there, and
 * pasteRiskEvaluationDiseaseDataOntoView copies the model into the views. Rows are read from the
 * model at each reload, and isShowCurrentValue_ picks which of two values the middle column shows.
 * The getters create their views on first use and take sizes from one another, so the order of
 * those calls matters.
 */
#include "management/KSRiskEvaluationDiseaseRiskVC.h"

#include <fmt/format.h>

#include <cmath>

#include "kit/components/progress_hud.h"
#include "kit/graphics/image.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/text_view.h"
#include "management/KSReportScreenSupport.h"
#include "ui/KSMainScreen.h"

using KSReportScreenSupport::rgb;

// --- Content header -------------------------------------------------------------

KSRiskEvaluationContentHeaderView::KSRiskEvaluationContentHeaderView(const kit::Rect& frame) : kit::View(frame) {
  contentEdgeInsets = {5, 5, 5, 5};
  // Fixed at construction: on a screen 320 wide the table passes in a width of 304, which leaves
  // 294. A later change of the frame does not update it.
  contentLabelMinWidth = frame.width() - contentEdgeInsets.left - contentEdgeInsets.right;
}

std::shared_ptr<KSRiskEvaluationContentHeaderView> KSRiskEvaluationContentHeaderView::initWithFrame(
    const kit::Rect& frame) {
  auto header = std::make_shared<KSRiskEvaluationContentHeaderView>(frame);
  header->addSubview(header->headerLabel());
  header->addSubview(header->indicatorView());
  // Goes in before contentLabel, because its band spans the description's area and belongs behind
  // the text.
  header->addSubview(header->bgView());
  header->addSubview(header->contentLabel());
  return header;
}

const std::shared_ptr<kit::RichTextLabel>& KSRiskEvaluationContentHeaderView::headerLabel() {
  if (!headerLabel_) {
    // A placeholder size; updateViewFrame gives the label its real one once there is text.
    headerLabel_ = std::make_shared<kit::RichTextLabel>(kit::Rect{0, 0, 1, 1});
    headerLabel_->setBackgroundColor(kit::Color::clearColor());
  }
  return headerLabel_;
}

const std::shared_ptr<kit::View>& KSRiskEvaluationContentHeaderView::bgView() {
  if (!bgView_) {
    bgView_ = std::make_shared<kit::View>();
    bgView_->setBackgroundColor(rgb(223, 227, 222));
  }
  return bgView_;
}

const std::shared_ptr<KSRiskEvaluationIndicatorView>& KSRiskEvaluationContentHeaderView::indicatorView() {
  if (!indicatorView_) {
    // The height of 150 and the width set here last: updateViewFrame moves the gauge but keeps its
    // size.
    indicatorView_ = std::make_shared<KSRiskEvaluationIndicatorView>(
        kit::Rect{0, headerLabel()->frame().height(), KSMainScreen::width(), 150});
  }
  return indicatorView_;
}

const std::shared_ptr<kit::RichTextLabel>& KSRiskEvaluationContentHeaderView::contentLabel() {
  if (!contentLabel_) {
    const double y = indicatorView()->frame().maxY() + contentEdgeInsets.top;
    contentLabel_ = std::make_shared<kit::RichTextLabel>(kit::Rect{contentEdgeInsets.left, y, contentLabelMinWidth, 1});
    contentLabel_->setBackgroundColor(kit::Color::clearColor());
  }
  return contentLabel_;
}

void KSRiskEvaluationContentHeaderView::setCurrentRiskLevel(double level) {
  // "nan" or "inf" read as a number is as unreadable as any other text.
  if (!std::isfinite(level)) level = 0;
  // This test relies on the line above, since NaN equals nothing and would get past it each time.
  if (level == currentRiskLevel_) return;
  currentRiskLevel_ = level;
  indicatorView()->setCurrentRiskLevel(level);
}

void KSRiskEvaluationContentHeaderView::setHeaderTitleHTMLText(const std::string& markup) {
  // Both the stored markup and the label's text have to match before the layout is skipped, so a
  // label that does not show the markup yet is still filled.
  if (markup == headerTitleHTMLText_ && headerLabel()->text() == markup) return;
  headerTitleHTMLText_ = markup;
  // Restores the full width, 5 points in from each side, because the last layout may have shrunk
  // the frame to a shorter heading. It must come before updateViewFrame measures the text.
  headerLabel()->setFrame({5, 0, bounds().width() - 10, 1});
  headerLabel()->setText(markup);
  updateViewFrame();
}

void KSRiskEvaluationContentHeaderView::setDescriptionHTMLText(const std::string& markup) {
  if (markup == descriptionHTMLText_ && contentLabel()->text() == markup) return;
  descriptionHTMLText_ = markup;
  contentLabel()->setText(markup);
  updateViewFrame();
}

// Stacks the parts from top to bottom, each placed from the frame of the one above, so the order
// of the steps matters. With a heading 20 high at y 0, the gauge spans 20 to 170 and the
// description starts at 175; if its text is 60 high it ends at 235, and the whole header becomes
// 240 high.
void KSRiskEvaluationContentHeaderView::updateViewFrame() {
  auto& heading = headerLabel();
  heading->setFrame({heading->frame().origin, heading->optimumSize()});
  auto& gauge = indicatorView();
  gauge->setFrame({heading->frame().x(), heading->frame().maxY(), gauge->frame().width(), gauge->frame().height()});
  auto& description = contentLabel();
  kit::Rect d{gauge->frame().x() + contentEdgeInsets.left, gauge->frame().maxY() + contentEdgeInsets.top,
              description->frame().width(), description->frame().height()};
  description->setFrame(d);
  // Measured only after the frame is in place, so that the label has its current width.
  kit::Size fits = description->optimumSize();
  // A short text keeps at least the minimum width; otherwise the narrowed frame would become the
  // starting width for the next, longer text.
  d.size = {std::max(fits.width, contentLabelMinWidth), fits.height};
  description->setFrame(d);
  // In the example above the band runs from 170 to 243, 3 points past the header's bottom at 240;
  // the clipping set in contentTableHeaderView cuts it there.
  bgView()->setFrame({0, gauge->frame().maxY(), bounds().width(), d.height() + contentEdgeInsets.bottom + 8});
  kit::Rect f = frame();
  f.size.height = d.maxY() + contentEdgeInsets.bottom;
  setFrame(f);
}

// --- Row cell ---------------------------------------------------------------------

KSRiskEvaluationTableViewCell::KSRiskEvaluationTableViewCell(kit::TableViewCellStyle style, std::string reuseIdentifier)
    : kit::TableViewCell(style, std::move(reuseIdentifier)) {
  addLablesToView();
}

// Makes three columns 90 wide at x 5, 105 and 205. The section header uses the same numbers for
// its titles, and the height of 35 equals the table's row height, so change them together.
void KSRiskEvaluationTableViewCell::addLablesToView() {
  auto make = [this](double x, kit::TextAlignment alignment) {
    auto label = std::make_shared<kit::Label>(kit::Rect{x, 0, 90, 35});
    label->setFont(kit::Font::systemFontOfSize(13));
    label->setTextColor(kit::Color::darkGrayColor());
    label->setTextAlignment(alignment);
    // A long value shrinks to as little as 0.3 of the font size, 3.9 points, before it is cut.
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.3);
    label->setBackgroundColor(kit::Color::clearColor());
    contentView()->addSubview(label);
    return label;
  };
  dangerRefrenceLabel = make(5, kit::TextAlignment::Left);
  currentRefrenceLabel = make(105, kit::TextAlignment::Center);
  refrenceValueLabel = make(205, kit::TextAlignment::Center);
}

// --- Screen -----------------------------------------------------------------------

const std::shared_ptr<KSPersonalInfoHeaderView>& KSRiskEvaluationDiseaseRiskVC::titleHeaderView() {
  // The screen is the nib's owner. shared_from_this needs the screen to be held by a shared_ptr
  // already, so this getter cannot be used from a constructor.
  if (!titleHeaderView_) titleHeaderView_ = KSPersonalInfoHeaderView::loadFromNib(shared_from_this());
  return titleHeaderView_;
}

std::shared_ptr<kit::View> KSRiskEvaluationDiseaseRiskVC::contentTableViewFooterViewWithDoctorComment(
    const std::string& comment) {
  const double tableWidth = tableView()->frame().width();
  // Built on the first call only; later calls just replace the comment and resize. The title
  // therefore names the disease the model had at that first call, which loadView makes.
  if (!contentTableViewFooterView_) {
    auto footer = std::make_shared<kit::View>(kit::Rect{0, 0, tableWidth, 1});
    footer->setBackgroundColor(kit::Color::whiteColor());
    const std::string type = diseaseItemModel_ ? diseaseItemModel_->diseaseType() : "";
    const std::string name = KSRiskEvaluationItemModel::diseaseName(type);
    auto label = std::make_shared<kit::Label>(kit::Rect{5, 8, tableWidth - 16, 20});
    label->setFont(kit::Font::systemFontOfSize(15));
    label->setTextColor(kit::Color::blackColor());
    label->setBackgroundColor(kit::Color::clearColor());
    // Reads "you can change the following factors to lower your risk of" the disease. Without a
    // name the label stays empty but keeps its room.
    label->setText(name.empty() ? "" : "您可以改变以下因素降低" + name + "发病的风险");
    footer->addSubview(label);
    auto text = std::make_shared<kit::TextView>(kit::Rect{5, label->frame().maxY(), label->frame().width(), 1});
    text->setBackgroundColor(kit::Color::clearColor());
    text->setFont(kit::Font::systemFontOfSize(15));
    text->setTextColor(kit::Color::blackColor());
    text->setEditable(false);
    text->setScrollEnabled(false);
    text->layer()->setBorderColor(kit::Color::lightGrayColor());
    text->layer()->setBorderWidth(1);
    text->setTag(kCommentTextViewTag);
    footer->addSubview(text);
    contentTableViewFooterView_ = footer;
  }
  auto& footer = contentTableViewFooterView_;
  // The text view is not kept in a field; its tag is the only way back to it, so no other view in
  // the footer may use that tag.
  auto text = std::dynamic_pointer_cast<kit::TextView>(footer->viewWithTag(kCommentTextViewTag));
  if (text) {
    text->setText(comment);
    const double width = tableWidth - 10;
    kit::Rect f = text->frame();
    f.size.width = width;
    text->setFrame(f);
    // The height of 1e6 stands for no limit, so the text view, which does not scroll, reports the
    // height of the whole comment.
    kit::Size fits = text->sizeThatFits({width, 1e6});
    f.size = {std::max(fits.width, width), fits.height};
    text->setFrame(f);
    kit::Rect ff = footer->frame();
    // The text starts at y 28 (8 plus 20), so a comment 40 high ends at 68 and the footer becomes
    // 76 high.
    ff.size.height = f.maxY() + 8;
    footer->setFrame(ff);
  }
  return footer;
}

const std::shared_ptr<kit::View>& KSRiskEvaluationDiseaseRiskVC::contentTableViewSectionHeaderView() {
  if (!contentTableViewSectionHeaderView_) {
    auto header = std::make_shared<kit::View>(kit::Rect{0, 0, tableView()->frame().width(), 30});
    header->setBackgroundColor(rgb(181, 226, 168));
    auto label = [](double x, const std::string& text, kit::TextAlignment alignment) {
      auto l = std::make_shared<kit::Label>(kit::Rect{x, 0, 90, 30});
      l->setFont(kit::Font::systemFontOfSize(15));
      l->setTextColor(kit::Color::blackColor());
      l->setBackgroundColor(kit::Color::clearColor());
      l->setTextAlignment(alignment);
      l->setText(text);
      return l;
    };
    header->addSubview(label(5, "危险因素", kit::TextAlignment::Left));
    auto button = std::make_shared<kit::Button>(kit::Rect{105, 0, 90, 30});
    // "This result", matching isShowCurrentValue_ being true when loadView ends; the title and the
    // flag must agree from the start.
    button->setTitle("本次结果");
    button->setImage(kit::Image::imageNamed("pre_current_btn_n"));
    button->titleLabel()->setFont(kit::Font::systemFontOfSize(15));
    // Comes after the title, image and font, since it measures all of them.
    KSReportScreenSupport::placeImageAfterTitle(*button, 4);
    button->setTitleColor(kit::Color::blackColor(), kit::ControlStateNormal);
    button->setTitleColor(kit::Color::blackColor(), kit::ControlStateSelected);
    // Weak, because the screen owns this header and with it the button; a strong capture in the
    // target would close the circle and the screen would never be freed.
    std::weak_ptr<KSRiskEvaluationDiseaseRiskVC> weak = sharedAs<KSRiskEvaluationDiseaseRiskVC>();
    button->addTarget(
        weak,
        [weak](kit::Control& sender) {
          if (auto self = weak.lock()) self->previousValueOrCurrentValueSwitch(static_cast<kit::Button&>(sender));
        },
        kit::ControlEventTouchUpInside);
    header->addSubview(button);
    columnButton_ = button;
    header->addSubview(label(205, "参考值", kit::TextAlignment::Center));
    contentTableViewSectionHeaderView_ = header;
  }
  return contentTableViewSectionHeaderView_;
}

const std::shared_ptr<KSRiskEvaluationContentHeaderView>& KSRiskEvaluationDiseaseRiskVC::contentTableHeaderView() {
  if (!contentTableHeaderView_) {
    // The height of 150 only serves until the first text arrives, when updateViewFrame computes
    // the real one.
    contentTableHeaderView_ =
        KSRiskEvaluationContentHeaderView::initWithFrame(kit::Rect{0, 0, tableView()->frame().width(), 150});
    contentTableHeaderView_->setClipsToBounds(true);
    contentTableHeaderView_->setBackgroundColor(kit::Color::whiteColor());
  }
  return contentTableHeaderView_;
}

const std::shared_ptr<kit::TableView>& KSRiskEvaluationDiseaseRiskVC::tableView() {
  if (!tableView_) {
    // The height of 100 is provisional; didMoveToParentViewController sets the final one. This
    // getter must not call those of the table's header, footer or section header, because they ask
    // it for the width.
    kit::Rect f{0, titleHeaderView()->frame().height(), KSMainScreen::width(), 100};
    // Insets the table by 8 on each side: a screen 320 wide gives x 8 and width 304.
    f = {f.x() + 8, f.y(), f.width() - 16, f.height()};
    tableView_ = std::make_shared<kit::TableView>(f, kit::TableViewStyle::Plain);
    tableView_->setSeparatorStyle(kit::TableViewCellSeparatorStyle::None);
    tableView_->setBackgroundColor(kit::Color::whiteColor());
    // The identifier must be the one cellForRowAtIndexPath dequeues with, and the cast there
    // expects this class.
    tableView_->registerClass<KSRiskEvaluationTableViewCell>(kCellIdentifier);
    tableView_->setRowHeight(35);
    auto self = sharedAs<KSRiskEvaluationDiseaseRiskVC>();
    // Weak pointers, since the screen owns the table and must not be owned by it in return.
    tableView_->setDelegate(std::weak_ptr<kit::TableViewDelegate>(self));
    tableView_->setDataSource(std::weak_ptr<kit::TableViewDataSource>(self));
  }
  return tableView_;
}

void KSRiskEvaluationDiseaseRiskVC::loadView() {
  KSEdgePanAbleViewController::loadView();
  isShowCurrentValue_ = true;
  auto& header = titleHeaderView();
  header->setFrame({{0, 0}, header->frame().size});
  view()->addSubview(header);
  view()->addSubview(tableView());
  tableView()->setTableHeaderView(contentTableHeaderView());
  // The comment reads "none" and stands until a report brings its own.
  tableView()->setTableFooterView(contentTableViewFooterViewWithDoctorComment("无"));
}

void KSRiskEvaluationDiseaseRiskVC::viewDidLoad() {
  KSEdgePanAbleViewController::viewDidLoad();
  view()->setBackgroundColor(kit::Color::whiteColor());
  titleHeaderView()->showCurrentMember();
  // Shows a model that already has rows at once. An earlier report without rows is left to
  // didMoveToParentViewController.
  if (diseaseItemModel_ && !diseaseItemModel_->referencePoints.empty()) pasteRiskEvaluationDiseaseDataOntoView();
}

bool KSRiskEvaluationDiseaseRiskVC::isLoaded() const {
  // An earlier report handed over by the effect list is shown as it is, rows or none.
  return diseaseItemModel_ && (!diseaseItemModel_->referencePoints.empty() || diseaseItemModel_->isEarlierReport);
}

void KSRiskEvaluationDiseaseRiskVC::didMoveToParentViewController(kit::ViewController* parent) {
  KSEdgePanAbleViewController::didMoveToParentViewController(parent);
  // isLoaded and the fetch both need a model, so a screen opened without one gets an empty one
  // here.
  if (!diseaseItemModel_) diseaseItemModel_ = std::make_shared<KSRiskEvaluationItemModel>();
  // loading_ stops a second request when the screen is moved again before the reply arrives.
  if (!isLoaded() && !loading_) {
    loading_ = true;
    kit::ProgressHUD::showHUDAddedTo(view(), true);
    std::weak_ptr<KSRiskEvaluationDiseaseRiskVC> weak = sharedAs<KSRiskEvaluationDiseaseRiskVC>();
    // The reply may come after the screen is gone, so it holds the screen weakly and then does
    // nothing.
    diseaseItemModel_->fetchRiskEvaluationItemWithCompletionHandler([weak](const kit::OptError& error) {
      auto self = weak.lock();
      if (!self) return;
      // Cleared on failure too, so that the next move to a parent can try again.
      self->loading_ = false;
      if (error) KSReportScreenSupport::showErrorAboveParent(*self, *error);
      else self->pasteRiskEvaluationDiseaseDataOntoView();
      // Runs after both outcomes; an error must not leave the progress view over the screen.
      kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
    });
  } else if (!loading_) {
    pasteRiskEvaluationDiseaseDataOntoView();
  }
  kit::Rect f = tableView()->frame();
  // The table starts right below the title header, so this leaves 30 points free at the bottom: a
  // view 480 high with a header of 30 gives 420.
  f.size.height = view()->frame().height() - titleHeaderView()->frame().height() - 30;
  tableView()->setFrame(f);
}

void KSRiskEvaluationDiseaseRiskVC::previousValueOrCurrentValueSwitch(kit::Button& button) {
  // Offers the column that is not shown: "last result" while the current values are visible, "this
  // result" otherwise.
  const std::string offered = isShowCurrentValue_ ? "上次结果" : "本次结果";
  auto label = KSReportScreenSupport::bubbleLabel({80, 30}, rgb(181, 226, 168), 15, offered);
  std::weak_ptr<KSRiskEvaluationDiseaseRiskVC> weak = sharedAs<KSRiskEvaluationDiseaseRiskVC>();
  auto target = button.sharedAs<kit::Button>();
  columnTip_ = KSReportScreenSupport::presentBubble(label, target, view(), 30, [weak, target, offered](bool tapped) {
    // Puts the change off to a later turn of the main queue, so the title and the rows do not
    // change while the bubble is still calling its handler.
    kit::dispatchMain([weak, target, offered, tapped] {
      auto self = weak.lock();
      // A tap elsewhere also closes the bubble, but arrives with `tapped` false and changes
      // nothing.
      if (!self || !tapped) return;
      // Title and flag change together, then the reload makes each visible row read the other
      // value.
      target->setTitle(offered, kit::ControlStateNormal);
      self->isShowCurrentValue_ = !self->isShowCurrentValue_;
      self->tableView()->reloadData();
    });
  });
}

void KSRiskEvaluationDiseaseRiskVC::pasteRiskEvaluationDiseaseDataOntoView() {
  auto& model = diseaseItemModel_;
  auto& header = contentTableHeaderView();
  const std::string levelText = model->riskLevel.value_or("");
  // The gauge takes the level with its decimals, while the word and colour below need a whole
  // number, so the same text is read twice.
  header->setCurrentRiskLevel(kit::doubleOfText(levelText));
  const long level = static_cast<long>(kit::integerOfText(levelText));
  const std::string word = KSRiskEvaluationItemModel::levelWord(level);
  const std::string colour = KSRiskEvaluationItemModel::levelColour(level);
  const std::string disease = KSRiskEvaluationItemModel::diseaseName(model->diseaseType());
  // Report texts go inside markup, so a "<" in them must be escaped or it would be read as the
  // start of a tag. Missing texts become empty.
  auto escaped = [](const std::optional<std::string>& text) { return kit::escapeMarkup(text.value_or("")); };
  const std::string heading =
      fmt::format("<font size=14 color='#3f3f3f'>{}：</font><font size=14 color='{}'><b>{}</b></font>",
                  escaped(model->riskTitle), colour, word);
  const std::string description =
      fmt::format("<font size=13 color=red>您患{}的风险等级：</font><font size=13 color='#000000'>{}</font>", disease,
                  escaped(model->riskText)) +
      fmt::format("\n<font size=13 color=red>当前风险：</font><font size=13 color='#000000'>{}</font>",
                  escaped(model->currentRiskText)) +
      fmt::format("\n<font size=13 color=red>理想风险：</font><font size=13 color='#000000'>{}</font>",
                  escaped(model->idealRiskText));
  // Each setter lays the header out again, so its height is final only after both have run.
  header->setDescriptionHTMLText(description);
  header->setHeaderTitleHTMLText(heading);
  if (auto age = titleHeaderView()->ageLabel()) age->setText(model->age.value_or(""));
  // Changes only the origin and the width; the height is the one updateViewFrame computed.
  header->setFrame({0, 0, KSMainScreen::width(), header->frame().height()});
  // Handed over again although it is the same view, so that the table takes up its new height.
  tableView()->setTableHeaderView(header);
  tableView()->setTableFooterView(contentTableViewFooterViewWithDoctorComment(model->doctorComment.value_or("")));
  // Needed even if the number of rows is unchanged, because cells copy their texts from the model
  // only when they are asked for.
  tableView()->reloadData();
}

long KSRiskEvaluationDiseaseRiskVC::numberOfRowsInSection(kit::TableView&, long) {
  // No model means no rows, and that is why cellForRowAtIndexPath can use the model without a
  // test.
  return diseaseItemModel_ ? static_cast<long>(diseaseItemModel_->referencePoints.size()) : 0;
}

std::shared_ptr<kit::TableViewCell> KSRiskEvaluationDiseaseRiskVC::cellForRowAtIndexPath(
    kit::TableView& table, const kit::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<KSRiskEvaluationTableViewCell>(
      table.dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath));
  // at() throws for a row the model no longer has, so a change to referencePoints must be followed
  // by a reload.
  const auto& row = diseaseItemModel_->referencePoints.at(static_cast<size_t>(indexPath.row));
  cell->dangerRefrenceLabel->setText(row->referenceName.value_or(""));
  cell->currentRefrenceLabel->setText(
      (isShowCurrentValue_ ? row->referenceCurrentValue : row->referencePreviousValue).value_or(""));
  cell->refrenceValueLabel->setText(row->referenceValue.value_or(""));
  // Set for each row because reused cells keep their old colour: rows 0, 2 and 4 are tinted, rows
  // 1 and 3 white.
  cell->contentView()->setBackgroundColor(indexPath.row % 2 == 0 ? rgb(233, 239, 242) : kit::Color::whiteColor());
  return cell;
}

double KSRiskEvaluationDiseaseRiskVC::heightForHeaderInSection(kit::TableView&, long) {
  // Creates the header if needed and uses its real height of 30, so the room kept for it matches
  // the view.
  return contentTableViewSectionHeaderView()->frame().height();
}

std::shared_ptr<kit::View> KSRiskEvaluationDiseaseRiskVC::viewForHeaderInSection(kit::TableView&, long) {
  // The same view is returned on each call, which suits a table with a single section, as one view
  // cannot be in two places.
  return contentTableViewSectionHeaderView();
}

void KSRiskEvaluationDiseaseRiskVC::didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) {
  // Rows lead nowhere, so the highlight is taken away again at once.
  table.deselectRowAtIndexPath(indexPath, true);
}
