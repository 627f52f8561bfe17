#pragma once
// The reminder editor: title, content, category and time of a new reminder
// ("新建") or of one from the list ("编辑", its detail loaded first). Saving
// adds or modifies it on the server, has the list reload (which schedules
// the notifications anew) and goes back. The category is chosen in a bottom
// sheet. Made by the storyboard "SynchronRemind" only; its rows are the
// scene's static cells.
#include <memory>
#include <optional>
#include <string>

#include "core/KSSynchronRemindModel.h"
#include "kit/controllers/table_view_controller.h"
#include "kit/graphics/color.h"
#include "kit/views/button.h"
#include "reminders/KSRemindTimePickTextField.h"
#include "ui/LengthLimitedInputView.h"

class KSSynchronRemindListVC;

class KSSynchronRemindDetailVC : public kit::TableViewController {
 public:
  KSSynchronRemindDetailVC();

  static constexpr long kMaxTextLengthOfTitle = 50;
  static constexpr long kMaxTextLehgthOfContent = 200;
  // The content placeholder's colour, and the category button's while none is chosen.
  static kit::Color placeholderColor() { return kit::Color::rgba(0, 0, 0.098 / 255, 0.22); }

  std::shared_ptr<KSSynchronRemindListVC> previousVC;
  // Nothing on entry: a new reminder; the list hands a draft of one of its own.
  std::shared_ptr<KSSynchronRemindModel> remindModel;

  std::weak_ptr<LengthLimitedInputView> titleTextField, contentTextView;
  std::weak_ptr<kit::Button> categoryButton;
  const std::weak_ptr<KSRemindTimePickTextField>& remindTimeTextField() const { return remindTimeTextField_; }
  // The field's picker shows date and time.
  bool setOutlet(const std::string& name, const std::shared_ptr<kit::Object>& object) override;

  void viewDidLoad() override;
  // Copies title and content into the reminder; the first message of what
  // is missing, or nothing when the input is complete.
  std::optional<std::string> isValidForSubmit();
  void rightDoneBarButtonItemAction(kit::Object* sender);
  void categoryButtonAction(kit::Object* sender);
  void didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) override;

 private:
  kit::ViewPtr hudHost();
  void showTopBarMessage(const std::string& text);
  void detailLoaded(const kit::OptError& error);
  void saved(const kit::OptError& error, bool modified);
  void refreshCategoryButton();

  std::weak_ptr<KSRemindTimePickTextField> remindTimeTextField_;
};
