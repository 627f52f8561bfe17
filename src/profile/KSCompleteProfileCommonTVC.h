#pragma once
// The base of every questionnaire page: a static table screen from a
// survey's storyboard with a footer holding the previous and next buttons,
// its own answer model to restore the member's saved answers on its first
// appearance, and a set of cells registered to be found by row.
//
// Pages reach their rows' cells through the static table whether the rows
// are on screen or not, so a row scrolled away is collected, restored and
// changed like a visible one; the registered set stays as a further way.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/controllers/table_view_controller.h"
#include "kit/foundation/error.h"
#include "kit/foundation/value.h"
#include "kit/views/button.h"
#include "profile/KSCompleteProfileControls.h"
#include "profile/KSCompleteProfileModel.h"

// What a survey page asks of the screen holding it, so that the pages need
// not know the survey homes.
class KSSurveyPageSwitching {
 public:
  virtual ~KSSurveyPageSwitching() = default;
  // Shows the page at the index (0-based).
  virtual void bringChildViewControllerToFrontForIndex(long index) = 0;
  // Collects every page's answers and uploads them; the block gets the outcome.
  virtual void submitPersonalProfileDataWithFinishedBlock(std::function<void(const kit::OptError& error)> finished) = 0;
  // The failure of a profile update sent beside the answers (none by default).
  virtual const kit::OptError& lastProfileUpdateError() const {
    static const kit::OptError none;
    return none;
  }
};

class KSCompleteProfileCommonTVC : public kit::TableViewController {
 public:
  static constexpr int kPreviousButtonTag = 1111;
  static constexpr int kNextButtonTag = 2222;

  KSCompleteProfileCommonTVC();

  // Made empty on first use.
  const std::vector<std::shared_ptr<KSCompleteProfileReStoreCell>>& allCellSet() const { return allCellSet_; }
  // Adds the cell once, whatever its row.
  void addCellToSet(const std::shared_ptr<KSCompleteProfileReStoreCell>& cell);
  // The first view of the nib "CompleteProfileTableViewFooter", made on first use.
  const kit::ViewPtr& sectionFooterView();

  void viewDidLoad() override;
  void didReceiveMemoryWarning() override { kit::TableViewController::didReceiveMemoryWarning(); }

  // The first registered cell with that index path, or nothing.
  std::shared_ptr<KSCompleteProfileReStoreCell> cellInSetForIndexPath(const kit::IndexPath& indexPath) const;
  // Left: disabled, not selected, previous page; right: enabled, not
  // selected, next page. Pages add their own after calling this first.
  virtual void configureDirectionButtonForLeftButton(const kit::ButtonPtr& leftButton,
                                                     const kit::ButtonPtr& rightButton);
  virtual void previousPageButtonAction() {}
  virtual void nextPageButtonAction() {}
  // Asks the survey container to show the page at the index; does nothing
  // in a parent that cannot.
  void changeChildViewToIndex(long index);

  const std::shared_ptr<KSCompleteProfileModel>& completeProfileModel() const { return completeProfileModel_; }
  void setCompleteProfileModel(std::shared_ptr<KSCompleteProfileModel> m) { completeProfileModel_ = std::move(m); }
  // The page's answers now: {kUploadQuestionIndexsKey: records,
  // kErrorQuestionIndexsKey: display numbers}. Every page computes its own.
  virtual kit::Value answerResultDict() { return answerResultDict_; }
  void setAnswerResultDict(kit::Value d) { answerResultDict_ = std::move(d); }

  // Restores the saved answers into the controls (after a fetch without error).
  virtual void pasteNetDataOntoViewBoard() {}

  // --- Shared by the pages ---
  static kit::Value answerRecord(const std::string& optionCode, const std::string& answer);
  static kit::Value answerResult(kit::Value records, kit::Value unanswered);
  // The cell of a row, shown or not: the static table's, else the registered one.
  std::shared_ptr<kit::TableViewCell> cellForRow(long row, long section = 0);
  // The view with the tag in that row's cell (nothing when either is missing).
  kit::ViewPtr viewInRow(long row, int tag, long section = 0);
  kit::ButtonPtr buttonInRow(long row, int tag, long section = 0);
  bool isSelectedInRow(long row, int tag, long section = 0);
  void setSelectedInRow(long row, int tag, bool selected, long section = 0);
  // A button's title as the member sees it.
  static std::string titleOf(const kit::ButtonPtr& button);
  // Reloads rows with the automatic animation; a refused reload is ignored.
  void reloadRows(const std::vector<kit::IndexPath>& paths);
  // The answers cached by the page's model (an empty array when none).
  kit::Value savedAnswers() const;
  // The button with the tag beside the sender (in the sender's superview).
  static kit::ButtonPtr siblingWithTag(const kit::View& sender, int tag);
  // A saved record's option code (null when it has none) and answer text.
  static const kit::Value& optionCodeOf(const kit::Value& record);
  static std::string answerOf(const kit::Value& record);
  // The pages' grey one-point border of their text views.
  static void drawGreyBorder(const kit::ViewPtr& view);
  // The text of a field or text view; empty when there is none.
  template <class Input>
  static std::string textOf(const std::shared_ptr<Input>& input) {
    return input ? input->text() : std::string();
  }

 protected:
  // The first-appearance pattern: on the first call only, an overlay over
  // the page, a new model, a fetch of the codes; then the restore when no
  // error came, and the overlay away. Pages call it from viewWillAppear.
  void fetchSavedAnswersOnFirstAppearance(std::vector<std::string> questionCodes);
  // The footer buttons as a page leaves them: neither selected, the next
  // button enabled (with its title when given), the previous one as told.
  static void setDirectionButtons(const kit::ButtonPtr& left, const kit::ButtonPtr& right, bool leftEnabled,
                                  const char* rightTitle = nullptr);
  // Registers the cells of the rows (section 0) under their index paths.
  void registerCellsOfRows(long firstRow, long lastRow);
  // Among the option buttons 100 + row of the rows, the sender's choice
  // flips and every other is cleared.
  void toggleOnlyInRows(kit::Button& sender, long firstRow, long lastRow);
  // Connects a storyboard action to a method taking the sending button.
  template <class Page>
  void bindButtonAction(const std::string& name, void (Page::*method)(kit::Button&)) {
    bindAction(name, [this, method](kit::Object* sender) {
      if (auto button = dynamic_cast<kit::Button*>(sender)) (static_cast<Page*>(this)->*method)(*button);
    });
  }
  // Reloads the whole table on the main queue after the delay.
  void reloadTableAfterDelay(double seconds);
  // The complete-profile home: the page's parent's parent.
  kit::ViewControllerPtr profileHome() const;
  void showTopBarMessageOverHome(const std::string& text);
  // A survey's last page submitting it through its container (nothing when
  // the parent is not one): an overlay meanwhile; going back says nothing,
  // an error shows over the home, success shows the alert with the
  // message, tells the personal centre the survey's key and runs
  // `afterSuccess`.
  void submitSurvey(const std::shared_ptr<KSSurveyPageSwitching>& container, std::string successMessage,
                    std::string surveyKey, std::function<void()> afterSuccess = {});

 private:
  std::shared_ptr<KSCompleteProfileModel> completeProfileModel_;
  kit::ViewPtr sectionFooterView_;
  std::vector<std::shared_ptr<KSCompleteProfileReStoreCell>> allCellSet_;
  kit::Value answerResultDict_ = kit::Value::object();
};
