/*
 * Shows a lifestyle report in a two-section table: factor rows first, then the health ages as
 * marked-up paragraphs. When the screen is added to its parent it either fetches the report or
 * shows the one the model already holds, and both ways end in startPasteDataOntoViewBoard, which
 * fills the headers, builds the paragraphs and reloads the table. The column buttons open bubbles;
 * a choice changes the show type in the model, and a further reload makes the cells read the other
 * column. Views are made on first use, mostly from one nib whose object order the code depends on.
 */
#include "management/KSLivingHabitInfoViewController.h"

#include <fmt/format.h>

#include <cstdio>

#include "kit/components/progress_hud.h"
#include "kit/controllers/nib.h"
#include "kit/runtime/run_loop.h"
#include "management/KSReportScreenSupport.h"

using KSReportScreenSupport::rgb;

namespace {

constexpr const char* kNibName = "LivingHabitInfoResources";
constexpr double kLabelSize = 15, kValueSize = 18, kParagraphSize = 14;

// Builds one health-age paragraph: title and age on the first line, the comment below. Report
// values are escaped because the label parses markup, so a "<" in a comment would otherwise be
// read as a tag. A missing age leaves just "岁", and a missing comment an empty paragraph.
std::string ageRow(const char* title, const std::optional<std::string>& value,
                   const std::optional<std::string>& comment) {
  return fmt::format(
             "<font size={:.0f} color='#333333'>{}\t</font><font size={:.0f} color='#399639'><b>{}岁</b></font>",
             kLabelSize, title, kValueSize, kit::escapeMarkup(value.value_or(""))) +
         fmt::format("<p><font size={:.0f} color='#333333'>{}</font></p>", kParagraphSize,
                     kit::escapeMarkup(comment.value_or("")));
}

}  // namespace

// Each call loads the nib again, so callers get a fresh object; the rows need this, as several
// cells of one kind are on screen at once. The index is the position among the nib's top-level
// objects: 0 score header, 1 factor header, 2 factor row, 3 footer, 4 age header, 5 age row.
// Reordering the nib breaks the casts in the callers, which then fall back to plain views. A
// failed load or too high an index is logged and gives null.
std::shared_ptr<kit::Object> KSLivingHabitInfoViewController::nibObject(size_t index) {
  kit::OptError error;
  auto contents = kit::NibLoader::loadNibNamed(kNibName, shared_from_this(), &error);
  if (!contents || contents->topLevelObjects.size() <= index) {
    std::fprintf(stderr, "%s: %s\n", kNibName, error ? error->failureReason.c_str() : "too few objects");
    return nullptr;
  }
  return contents->topLevelObjects[index];
}

const std::shared_ptr<KSPersonalInfoHeaderView>& KSLivingHabitInfoViewController::titleHeaderView() {
  if (!titleHeaderView_) titleHeaderView_ = KSPersonalInfoHeaderView::loadFromNib(shared_from_this());
  return titleHeaderView_;
}

// An off-screen label used just for measuring: heightForRowAtIndexPath puts a paragraph in it and
// asks for its optimum size. Its width is taken from the table once, on first use.
const std::shared_ptr<kit::RichTextLabel>& KSLivingHabitInfoViewController::mouldLabel() {
  if (!mouldLabel_)
    mouldLabel_ = std::make_shared<kit::RichTextLabel>(kit::Rect{0, 0, mainTableView()->frame().width(), 1});
  return mouldLabel_;
}

const std::shared_ptr<KSLivingHabitTableViewHeaderView>& KSLivingHabitInfoViewController::tableViewHeaderView() {
  if (!tableViewHeaderView_) {
    tableViewHeaderView_ = std::dynamic_pointer_cast<KSLivingHabitTableViewHeaderView>(nibObject(0));
    if (!tableViewHeaderView_)
      tableViewHeaderView_ = std::make_shared<KSLivingHabitTableViewHeaderView>(kit::Rect{0, 0, 304, 1});
  }
  return tableViewHeaderView_;
}

const std::shared_ptr<kit::View>& KSLivingHabitInfoViewController::sectionOneFooterView() {
  if (!sectionOneFooterView_) {
    sectionOneFooterView_ = std::dynamic_pointer_cast<kit::View>(nibObject(3));
    if (!sectionOneFooterView_) sectionOneFooterView_ = std::make_shared<kit::View>();
  }
  return sectionOneFooterView_;
}

const std::shared_ptr<KSLivingHabitSectionOneHeaderView>& KSLivingHabitInfoViewController::sectionOneHeaderView() {
  if (!sectionOneHeaderView_) {
    sectionOneHeaderView_ = std::dynamic_pointer_cast<KSLivingHabitSectionOneHeaderView>(nibObject(1));
    if (!sectionOneHeaderView_) sectionOneHeaderView_ = std::make_shared<KSLivingHabitSectionOneHeaderView>();
    // The header is owned by this screen and keeps these handlers, so a strong capture would make
    // a cycle and neither would be freed.
    std::weak_ptr<KSLivingHabitInfoViewController> weak = sharedAs<KSLivingHabitInfoViewController>();
    sectionOneHeaderView_->didScoreShowTypeChangedHandler = [weak](kit::Button& button) {
      if (auto self = weak.lock()) self->scoreShowTypeButtonAction(button);
    };
    sectionOneHeaderView_->didImproveValueChangedHandler = [weak](kit::Button& button) {
      if (auto self = weak.lock()) self->improveShowTypeButtonAction(button);
    };
  }
  return sectionOneHeaderView_;
}

const std::shared_ptr<KSLivingHabitSectionTwoHeaderView>& KSLivingHabitInfoViewController::sectionTwoHeaderView() {
  if (!sectionTwoHeaderView_) {
    sectionTwoHeaderView_ = std::dynamic_pointer_cast<KSLivingHabitSectionTwoHeaderView>(nibObject(4));
    if (!sectionTwoHeaderView_) sectionTwoHeaderView_ = std::make_shared<KSLivingHabitSectionTwoHeaderView>();
  }
  return sectionTwoHeaderView_;
}

const std::shared_ptr<KSLivingHabitInfoModel>& KSLivingHabitInfoViewController::habitModel() {
  if (!habitModel_) habitModel_ = std::make_shared<KSLivingHabitInfoModel>();
  return habitModel_;
}

const std::shared_ptr<kit::TableView>& KSLivingHabitInfoViewController::mainTableView() {
  if (!mainTableView_) {
    const kit::Rect b = view()->bounds();
    kit::Rect f{0, titleHeaderView()->frame().height(), b.width(), b.height()};
    // Inset by 8 on both sides: a view 320 wide gives a table 304 wide, starting right below the
    // title header. The height of 300 is provisional; didMoveToParentViewController replaces it.
    f = {f.x() + 8, f.y(), f.width() - 16, 300};
    mainTableView_ = std::make_shared<kit::TableView>(f, kit::TableViewStyle::Plain);
    auto self = sharedAs<KSLivingHabitInfoViewController>();
    mainTableView_->setDelegate(std::weak_ptr<kit::TableViewDelegate>(self));
    mainTableView_->setDataSource(std::weak_ptr<kit::TableViewDataSource>(self));
    mainTableView_->setSeparatorStyle(kit::TableViewCellSeparatorStyle::None);
  }
  return mainTableView_;
}

void KSLivingHabitInfoViewController::loadView() {
  KSEdgePanAbleViewController::loadView();
  // The base loadView has to run first, since mainTableView() takes its size from view(). The
  // title header is added after the table and so lies above it.
  view()->addSubview(mainTableView());
  auto& header = titleHeaderView();
  header->setFrame({{0, 0}, header->frame().size});
  view()->addSubview(header);
  view()->setBackgroundColor(kit::Color::whiteColor());
  mainTableView()->setBackgroundColor(kit::Color::clearColor());
}

void KSLivingHabitInfoViewController::viewDidLoad() {
  KSEdgePanAbleViewController::viewDidLoad();
  titleHeaderView()->showCurrentMember();
  // Covers a model that was filled before the view loaded. An empty one waits for
  // didMoveToParentViewController.
  if (!habitModel()->factorItemModels.empty()) startPasteDataOntoViewBoard();
}

bool KSLivingHabitInfoViewController::isLoaded() {
  // An earlier report handed over by the effect list is shown as it is.
  return !habitModel()->factorItemModels.empty() || habitModel()->isEarlierReport;
}

void KSLivingHabitInfoViewController::didMoveToParentViewController(kit::ViewController* parent) {
  KSEdgePanAbleViewController::didMoveToParentViewController(parent);
  // Fetches when there is nothing to show and no request is running. A report that came back
  // without factors still counts as not loaded, so the next showing asks again; an earlier report
  // is left alone even when it has no factors.
  if (!isLoaded() && !loading_) {
    loading_ = true;
    kit::ProgressHUD::showHUDAddedTo(view(), true);
    std::weak_ptr<KSLivingHabitInfoViewController> weak = sharedAs<KSLivingHabitInfoViewController>();
    habitModel()->fetchHabitInfoWithCompletionHandler([weak](const kit::OptError& error) {
      auto self = weak.lock();
      if (!self) return;
      // Cleared before the outcome is looked at, so that after an error the next showing can try
      // again.
      self->loading_ = false;
      if (error) KSReportScreenSupport::showErrorAboveParent(*self, *error);
      else self->startPasteDataOntoViewBoard();
      // Runs after success and failure alike; returning before it would leave the progress
      // indicator over the screen.
      kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
    });
  } else if (!loading_) {
    startPasteDataOntoViewBoard();
  }
  // Done on each call, whether or not a fetch was started, because the view's height may differ
  // from the one at creation. The header view is set here too, so the score area is in place while
  // the report is still loading.
  kit::Rect f = mainTableView()->frame();
  f.size.height = view()->frame().height() - 30;
  mainTableView()->setFrame(f);
  mainTableView()->setTableHeaderView(tableViewHeaderView());
}

void KSLivingHabitInfoViewController::scoreShowTypeButtonAction(kit::Button& button) {
  const long type = habitModel()->scoreShowType();
  // The bubble offers the choice that is not shown now: with type 0 on screen it reads "上次得分", and
  // tapping it puts that title on the button and sets type 1.
  const std::string offered = type == 0 ? "上次得分" : type == 1 ? "本次得分" : "";
  auto label = KSReportScreenSupport::bubbleLabel({70, 30}, rgb(206, 229, 206), 12, offered);
  std::weak_ptr<KSLivingHabitInfoViewController> weak = sharedAs<KSLivingHabitInfoViewController>();
  auto target = button.sharedAs<kit::Button>();
  scoreTip_ = KSReportScreenSupport::presentBubble(label, target, view(), 30, [weak, target](bool tapped) {
    // The change is put off to a later turn of the main queue. The type is read again there
    // instead of being captured, so the switch starts from the model's state at that moment. A
    // bubble closed without a tap changes nothing.
    kit::dispatchMain([weak, target, tapped] {
      auto self = weak.lock();
      if (!self || !tapped) return;
      auto& model = self->habitModel();
      if (model->scoreShowType() == 0) {
        target->setTitle("上次得分", kit::ControlStateNormal);
        model->setScoreShowType(1);
      } else if (model->scoreShowType() == 1) {
        target->setTitle("本次得分", kit::ControlStateNormal);
        model->setScoreShowType(0);
      }
      // The setter changes just the model; the visible cells pick up the other score when the
      // reload hands them their factor model again.
      self->mainTableView()->reloadData();
    });
  });
}

void KSLivingHabitInfoViewController::improveShowTypeButtonAction(kit::Button& button) {
  // 60 high because two options of 30 each fit: of the three improve types the current one is left
  // out.
  auto options = std::make_shared<kit::View>(kit::Rect{0, 0, 70, 60});
  options->setUserInteractionEnabled(true);
  options->setBackgroundColor(rgb(206, 229, 206));
  long index = 0;
  std::weak_ptr<KSLivingHabitInfoViewController> weak = sharedAs<KSLivingHabitInfoViewController>();
  for (long type = 0; type <= 2; ++type) {
    if (type == habitModel()->improveShowType()) continue;
    // The index counts placed buttons, not types, so no gap is left for the skipped one. With type
    // 1 current, type 0 sits at y 0 and type 2 at y 30.
    auto option = std::make_shared<kit::Button>(kit::Rect{0, 30.0 * static_cast<double>(index++), 70, 30});
    option->setTitle(KSLivingHabitInfoModel::improveWord(type));
    option->titleLabel()->setFont(kit::Font::systemFontOfSize(12));
    option->setTitleColor(kit::Color::blackColor(), kit::ControlStateNormal);
    option->setBackgroundColor(rgb(206, 229, 206));
    // The tag carries the improve type to popTipItemButtonAction, which has no other way to tell
    // the options apart.
    option->setTag(static_cast<int>(type));
    option->addTarget(
        weak,
        [weak](kit::Control& sender) {
          if (auto self = weak.lock()) self->popTipItemButtonAction(static_cast<kit::Button&>(sender));
        },
        kit::ControlEventTouchUpInside);
    options->addSubview(option);
  }
  // Kept in a member because the option's action needs the bubble later, both to dismiss it and to
  // find the button it points at.
  imprveTipView_ = KSReportScreenSupport::presentBubble(options, button.sharedAs<kit::Button>(), view(), 8, {});
}

void KSLivingHabitInfoViewController::popTipItemButtonAction(kit::Button& button) {
  const long type = button.tag();
  // The local copy keeps the bubble alive through this call even if the member is reset meanwhile.
  // Without a bubble the tap is ignored.
  auto tip = imprveTipView_;
  if (!tip) return;
  auto target = std::dynamic_pointer_cast<kit::Button>(tip->targetView());
  std::weak_ptr<KSLivingHabitInfoViewController> weak = sharedAs<KSLivingHabitInfoViewController>();
  // Title, model and table change after the bubble has gone, in a later turn of the main queue.
  // The type was copied from the tag beforehand, so the option button is not needed any more.
  tip->dismissAnimated(true, [weak, target, type] {
    kit::dispatchMain([weak, target, type] {
      auto self = weak.lock();
      if (!self) return;
      if (target) target->setTitle(KSLivingHabitInfoModel::improveWord(type), kit::ControlStateNormal);
      self->habitModel()->setImproveShowType(type);
      self->mainTableView()->reloadData();
    });
  });
}

void KSLivingHabitInfoViewController::popTipViewWasDismissedByUser(kit::PopTipView&) { imprveTipView_.reset(); }

// Copies the model onto the screen and can be repeated, as it overwrites what was there. Missing
// values become empty text, so a report without a score shows just "分".
void KSLivingHabitInfoViewController::startPasteDataOntoViewBoard() {
  const auto& model = habitModel();
  tableViewHeaderView()->setScoreText(model->checkScore.value_or("") + "分");
  if (auto age = sectionTwoHeaderView()->physiologyAgeLabel()) age->setText(model->age.value_or("") + "岁");
  if (auto age = titleHeaderView()->ageLabel()) age->setText(model->age.value_or(""));
  // The order here is the row order of the second section. Until this first runs the list is empty
  // and that section has no rows.
  sectionTwoDataSource_ = {ageRow("您的评价年龄", model->evaluationAge, model->evaluationComment),
                           ageRow("理想健康年龄", model->healthAge, model->healthComment),
                           ageRow("寿命延长空间", model->gainedAge, model->moreComment)};
  mainTableView()->reloadData();
}

long KSLivingHabitInfoViewController::numberOfRowsInSection(kit::TableView&, long section) {
  if (section == 0) return static_cast<long>(habitModel()->factorItemModels.size());
  if (section == 1) return static_cast<long>(sectionTwoDataSource_.size());
  return 0;
}

double KSLivingHabitInfoViewController::heightForHeaderInSection(kit::TableView&, long section) {
  if (section == 0) return sectionOneHeaderView()->frame().height();
  if (section == 1) return sectionTwoHeaderView()->frame().height();
  return 0;
}

std::shared_ptr<kit::View> KSLivingHabitInfoViewController::viewForFooterInSection(kit::TableView&, long section) {
  return section == 0 ? sectionOneFooterView() : nullptr;
}

double KSLivingHabitInfoViewController::heightForFooterInSection(kit::TableView&, long section) {
  return section == 0 ? sectionOneFooterView()->frame().height() : 0;
}

std::shared_ptr<kit::View> KSLivingHabitInfoViewController::viewForHeaderInSection(kit::TableView&, long section) {
  if (section == 0) return sectionOneHeaderView();
  if (section == 1) return sectionTwoHeaderView();
  return nullptr;
}

double KSLivingHabitInfoViewController::heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath& indexPath) {
  if (indexPath.section == 0) return 45;
  auto& mould = mouldLabel();
  // Measures the same text the cell will show, so the row grows with the comment. A paragraph 40
  // high gives a row of 55; the cell takes 14 of the extra 15 as margins around its label.
  mould->setText(sectionTwoDataSource_.at(static_cast<size_t>(indexPath.row)));
  return mould->optimumSize().height + 15;
}

std::shared_ptr<kit::TableViewCell> KSLivingHabitInfoViewController::cellForRowAtIndexPath(
    kit::TableView& table, const kit::IndexPath& indexPath) {
  const auto row = static_cast<size_t>(indexPath.row);
  if (indexPath.section == 0) {
    auto cell = std::dynamic_pointer_cast<KSLivingHabitHealthStyleCell>(
        table.dequeueReusableCellWithIdentifier(kHealthStyleCellKey));
    if (!cell) cell = std::dynamic_pointer_cast<KSLivingHabitHealthStyleCell>(nibObject(2));
    if (!cell) return std::make_shared<kit::TableViewCell>();
    // Set on each pass, not just for new cells, because a reused cell may come from a row with the
    // other stripe colour.
    cell->contentView()->setBackgroundColor(indexPath.row % 2 == 0 ? rgb(233, 239, 242) : kit::Color::whiteColor());
    cell->setFactorModel(habitModel()->factorItemModels.at(row));
    return cell;
  }
  auto cell =
      std::dynamic_pointer_cast<KSLivingHabitHealthAgeCell>(table.dequeueReusableCellWithIdentifier(kHealthAgeCellKey));
  if (!cell) {
    cell = std::dynamic_pointer_cast<KSLivingHabitHealthAgeCell>(nibObject(5));
    // A plain cell stands in when the nib cannot supply one, so the table still gets a cell for
    // the row.
    if (!cell) return std::make_shared<kit::TableViewCell>();
    cell->setSelectionStyle(kit::TableViewCellSelectionStyle::None);
  }
  if (auto label = cell->mainContentLabel()) label->setText(sectionTwoDataSource_.at(row));
  return cell;
}

void KSLivingHabitInfoViewController::didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
}
