/*
 * Runs the common life of a questionnaire page: footer, restoring of saved answers, access to
 * controls and submission. Loading the view builds the footer and wires its buttons; the first
 * appearance creates the model and fetches, and a reply without error leads to
 * pasteNetDataOntoViewBoard. The helpers reach controls by row and tag through cellForRow, and a
 * missing cell, view or button comes back as null or false. Fetch and submit replies hold the page
 * weakly, so they do nothing to a page that has gone. The page must already be owned by a
 * shared_ptr when methods that take pointers to it run.
 */
#include "profile/KSCompleteProfileCommonTVC.h"

#include <algorithm>

#include "core/KSDataHelper.h"
#include "core/KSUserModel.h"
#include "kit/components/progress_hud.h"
#include "kit/components/top_bar_message.h"
#include "kit/foundation/notification_center.h"
#include "kit/runtime/run_loop.h"
#include "ui/UIView+ViewDraw.h"

KSCompleteProfileCommonTVC::KSCompleteProfileCommonTVC() = default;

// Cells are compared by pointer, so two different cells with the same index path may both be kept.
// Null is refused here, which lets cellInSetForIndexPath dereference its entries unchecked.
void KSCompleteProfileCommonTVC::addCellToSet(const std::shared_ptr<KSCompleteProfileReStoreCell>& cell) {
  if (!cell || std::find(allCellSet_.begin(), allCellSet_.end(), cell) != allCellSet_.end()) return;
  allCellSet_.push_back(cell);
}

// The page itself is passed as the nib's owner through shared_from_this, so this cannot be called
// from a constructor, before a shared_ptr owns the page.
const kit::ViewPtr& KSCompleteProfileCommonTVC::sectionFooterView() {
  if (!sectionFooterView_) {
    kit::OptError error;
    auto nib = kit::NibLoader::loadNibNamed("CompleteProfileTableViewFooter", shared_from_this(), &error);
    if (nib)
      for (auto& object : nib->topLevelObjects)
        if (auto view = std::dynamic_pointer_cast<kit::View>(object)) {
          // Top-level objects of a nib need not be views; the cast skips those that are not, and
          // the first view ends the search.
          sectionFooterView_ = view;
          break;
        }
    // The empty view is stored like a loaded one, so a failed nib is not tried again and callers
    // always get a view. It holds no tagged buttons, which is why the button setup has to accept
    // null.
    if (!sectionFooterView_) {
      if (error) std::fprintf(stderr, "profile: %s\n", error->failureReason.c_str());
      sectionFooterView_ = std::make_shared<kit::View>();
    }
  }
  return sectionFooterView_;
}

// The configure call is virtual: a page's override runs here, during loading, before any saved
// answers are fetched on appearance. Either button is null when its tag is missing or belongs to
// another kind of view.
void KSCompleteProfileCommonTVC::viewDidLoad() {
  kit::TableViewController::viewDidLoad();
  auto footer = sectionFooterView();
  auto left = std::dynamic_pointer_cast<kit::Button>(footer->viewWithTag(kPreviousButtonTag));
  auto right = std::dynamic_pointer_cast<kit::Button>(footer->viewWithTag(kNextButtonTag));
  configureDirectionButtonForLeftButton(left, right);
  tableView()->setTableFooterView(footer);
}

// Matches the path stamped on the cell by setIndexPath, not the cell's present place in the table.
// A cell whose row changes must be stamped again to be found.
std::shared_ptr<KSCompleteProfileReStoreCell> KSCompleteProfileCommonTVC::cellInSetForIndexPath(
    const kit::IndexPath& indexPath) const {
  for (auto& cell : allCellSet_)
    if (cell->indexPath() == indexPath) return cell;
  return nullptr;
}

void KSCompleteProfileCommonTVC::configureDirectionButtonForLeftButton(const kit::ButtonPtr& leftButton,
                                                                       const kit::ButtonPtr& rightButton) {
  auto self = sharedAs<KSCompleteProfileCommonTVC>();
  if (leftButton) {
    leftButton->setSelected(false);
    leftButton->setEnabled(false);
    // The pointer names a virtual method, so a tap reaches the page's own override of
    // previousPageButtonAction; the same holds for the next button below. Pages therefore override
    // the action and need not add a target of their own.
    leftButton->addTarget(self, &KSCompleteProfileCommonTVC::previousPageButtonAction, kit::ControlEventTouchUpInside);
  }
  if (rightButton) {
    rightButton->setEnabled(true);
    rightButton->setSelected(false);
    rightButton->addTarget(self, &KSCompleteProfileCommonTVC::nextPageButtonAction, kit::ControlEventTouchUpInside);
  }
}

void KSCompleteProfileCommonTVC::changeChildViewToIndex(long index) {
  // The cast goes from the controller class across to the interface, so the parent has to inherit
  // both. It gives null for any other parent, and also when there is no parent yet.
  if (auto container = std::dynamic_pointer_cast<KSSurveyPageSwitching>(parentViewController()))
    container->bringChildViewControllerToFrontForIndex(index);
}

kit::Value KSCompleteProfileCommonTVC::answerRecord(const std::string& optionCode, const std::string& answer) {
  return kit::Value{{"optionCode", optionCode}, {"answer", answer}};
}

kit::Value KSCompleteProfileCommonTVC::answerResult(kit::Value records, kit::Value unanswered) {
  return kit::Value{{kUploadQuestionIndexsKey, std::move(records)}, {kErrorQuestionIndexsKey, std::move(unanswered)}};
}

// Asks the table's cell method directly instead of the list of visible cells, which is how a row
// scrolled away is still found. The path is checked first so that the method is not asked for a
// row outside the table; such a row can still come from the registered cells.
std::shared_ptr<kit::TableViewCell> KSCompleteProfileCommonTVC::cellForRow(long row, long section) {
  auto table = tableView();
  auto path = kit::IndexPath::indexPathForRow(row, section);
  if (table && table->isValidIndexPath(path))
    if (auto cell = cellForRowAtIndexPath(*table, path)) return cell;
  return cellInSetForIndexPath(path);
}

kit::ViewPtr KSCompleteProfileCommonTVC::viewInRow(long row, int tag, long section) {
  auto cell = cellForRow(row, section);
  return cell ? cell->contentView()->viewWithTag(tag) : nullptr;
}

// A cast of null gives null, so a missing row, a missing tag and a view that is no button all look
// the same to callers.
kit::ButtonPtr KSCompleteProfileCommonTVC::buttonInRow(long row, int tag, long section) {
  return std::dynamic_pointer_cast<kit::Button>(viewInRow(row, tag, section));
}

// False means either not selected or not found; use buttonInRow where the difference matters.
bool KSCompleteProfileCommonTVC::isSelectedInRow(long row, int tag, long section) {
  auto button = buttonInRow(row, tag, section);
  return button && button->isSelected();
}

void KSCompleteProfileCommonTVC::setSelectedInRow(long row, int tag, bool selected, long section) {
  if (auto button = buttonInRow(row, tag, section)) button->setSelected(selected);
}

std::string KSCompleteProfileCommonTVC::titleOf(const kit::ButtonPtr& button) {
  return button ? button->currentTitle() : std::string();
}

kit::ButtonPtr KSCompleteProfileCommonTVC::siblingWithTag(const kit::View& sender, int tag) {
  auto holder = sender.superview();
  return holder ? std::dynamic_pointer_cast<kit::Button>(holder->viewWithTag(tag)) : nullptr;
}

// The reference points into the record, or to the shared null value when there is no code. Keep
// the record alive while using it, and do not pass a temporary.
const kit::Value& KSCompleteProfileCommonTVC::optionCodeOf(const kit::Value& record) {
  static const kit::Value kNone;
  auto code = kit::find(record, "optionCode");
  return code ? *code : kNone;
}

std::string KSCompleteProfileCommonTVC::answerOf(const kit::Value& record) {
  auto answer = kit::find(record, "answer");
  return answer ? kit::stringValue(*answer) : std::string();
}

void KSCompleteProfileCommonTVC::drawGreyBorder(const kit::ViewPtr& view) {
  if (view) UIViewViewDraw::drawBorderColor(*view, kit::Color::grayColor(), 1.0);
}

// Unlike configureDirectionButtonForLeftButton this adds no targets, so it can be repeated freely.
// A null title leaves the right button's title as it is.
void KSCompleteProfileCommonTVC::setDirectionButtons(const kit::ButtonPtr& left, const kit::ButtonPtr& right,
                                                     bool leftEnabled, const char* rightTitle) {
  if (left) {
    left->setSelected(false);
    left->setEnabled(leftEnabled);
  }
  if (right) {
    right->setEnabled(true);
    right->setSelected(false);
    if (rightTitle) right->setTitle(std::string(rightTitle));
  }
}

// Both ends are included: 2 to 4 covers three rows. The path is stamped before the cell is added,
// and running it again restamps the cells without adding them twice.
void KSCompleteProfileCommonTVC::registerCellsOfRows(long firstRow, long lastRow) {
  for (long row = firstRow; row <= lastRow; ++row) {
    auto cell = std::dynamic_pointer_cast<KSCompleteProfileReStoreCell>(cellForRow(row));
    if (!cell) continue;
    cell->setIndexPath(kit::IndexPath::indexPathForRow(row, 0));
    addCellToSet(cell);
  }
}

// Row and tag go together: row 3 holds button 103. With rows 1 to 3 and a tap on 102, buttons 101
// and 103 are cleared and 102 flips, so a second tap on 102 leaves nothing chosen. A sender
// outside the rows is not changed itself, though the others are cleared.
void KSCompleteProfileCommonTVC::toggleOnlyInRows(kit::Button& sender, long firstRow, long lastRow) {
  for (long row = firstRow; row <= lastRow; ++row)
    if (auto button = buttonInRow(row, static_cast<int>(100 + row)))
      button->setSelected(button.get() == &sender ? !button->isSelected() : false);
}

// Returns a copy, so changes to it do not reach the model. An absent or non-array cache becomes an
// empty array, so that restore loops simply run zero times.
kit::Value KSCompleteProfileCommonTVC::savedAnswers() const {
  if (completeProfileModel_ && completeProfileModel_->fetchResuleCacheData() &&
      completeProfileModel_->fetchResuleCacheData()->is_array())
    return *completeProfileModel_->fetchResuleCacheData();
  return kit::Value::array();
}

void KSCompleteProfileCommonTVC::fetchSavedAnswersOnFirstAppearance(std::vector<std::string> questionCodes) {
  // The model doubles as the mark of the first appearance. It is set before the reply arrives, so
  // appearing again during the fetch starts no second one, and a model given through
  // setCompleteProfileModel beforehand prevents the fetch.
  if (completeProfileModel_) return;
  kit::ProgressHUD::showHUDAddedTo(view(), true);
  completeProfileModel_ = std::make_shared<KSCompleteProfileModel>();
  std::weak_ptr<KSCompleteProfileCommonTVC> weakSelf = sharedAs<KSCompleteProfileCommonTVC>();
  completeProfileModel_->fetchProfileWithQuestionId(questionCodes,
                                                    [weakSelf](const kit::OptError& error, const kit::Value&) {
                                                      auto self = weakSelf.lock();
                                                      if (!self) return;
                                                      // The controls are restored while the overlay still
                                                      // covers the page; the overlay goes away after an
                                                      // error too.
                                                      if (!error) self->pasteNetDataOntoViewBoard();
                                                      kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
                                                    });
}

void KSCompleteProfileCommonTVC::reloadRows(const std::vector<kit::IndexPath>& paths) {
  // A reload the table refuses is where the platform would throw; ignored.
  (void)tableView()->reloadRowsAtIndexPaths(paths, kit::TableViewRowAnimation::Automatic);
}

void KSCompleteProfileCommonTVC::reloadTableAfterDelay(double seconds) {
  // The page is held until the reload has run.
  auto self = sharedAs<KSCompleteProfileCommonTVC>();
  kit::dispatchMainAfter(seconds, [self] { self->tableView()->reloadData(); });
}

kit::ViewControllerPtr KSCompleteProfileCommonTVC::profileHome() const {
  auto parent = parentViewController();
  return parent ? parent->parentViewController() : nullptr;
}

void KSCompleteProfileCommonTVC::showTopBarMessageOverHome(const std::string& text) {
  if (auto home = profileHome()) kit::TopBarMessage::showInView(home->view(), 0, text);
}

void KSCompleteProfileCommonTVC::submitSurvey(const std::shared_ptr<KSSurveyPageSwitching>& container,
                                              std::string successMessage, std::string surveyKey,
                                              std::function<void()> afterSuccess) {
  // Checked before the overlay is shown, since without a container no reply would come to take it
  // away.
  if (!container) return;
  kit::ProgressHUD::showHUDAddedTo(view(), true);
  std::weak_ptr<KSCompleteProfileCommonTVC> weakSelf = sharedAs<KSCompleteProfileCommonTVC>();
  container->submitPersonalProfileDataWithFinishedBlock(
      [weakSelf, successMessage = std::move(successMessage), surveyKey = std::move(surveyKey),
       afterSuccess = std::move(afterSuccess)](const kit::OptError& error) {
        auto self = weakSelf.lock();
        if (!self) return;
        // Hidden before the outcome is looked at, so that every early return below leaves the page
        // usable.
        kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
        if (error) {
          // The member chose to go back and complete the survey, so there is no failure to report;
          // domain and code must both match.
          if (error->is(kKSProfileNoDataErrorDomain, kKSProfileGoBackErrorCode)) return;
          self->showTopBarMessageOverHome(error->localizedDescription);
          return;
        }
        KSDataHelper::tipsAlertWithTitle(std::string("提交成功"), successMessage, "确定");
        // The survey's key travels in an array holding one object, as {"userInfo": [{"key":
        // "family"}]} for the family history; observers depend on this shape.
        kit::NotificationCenter::defaultCenter()->postNotificationName(
            kUpdatePersonalCenterCompletionAnswerNotification, nullptr,
            kit::Value{{"userInfo", kit::Value::array({kit::Value{{"key", surveyKey}}})}});
        if (afterSuccess) afterSuccess();
      });
}
