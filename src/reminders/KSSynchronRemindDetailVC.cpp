/*
 * Edits one reminder, either a new one or a draft handed over in remindModel, and saves it to the
 * server. viewDidLoad picks the mode: a model set beforehand has its detail fetched and passed to
 * detailLoaded, otherwise an empty model is created. Category and texts live in remindModel, but
 * the time is kept by the time field until saving. The done button runs isValidForSubmit, then
 * adds or modifies the reminder, and saved refreshes the list and leaves the screen.
 */
#include "reminders/KSSynchronRemindDetailVC.h"

#include "core/KSDataHelper.h"
#include "kit/components/placeholder_text_view.h"
#include "kit/components/progress_hud.h"
#include "kit/components/semi_modal.h"
#include "kit/components/top_bar_message.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/foundation/date_formatter.h"
#include "kit/foundation/text.h"
#include "kit/views/text_field.h"
#include "reminders/KSCategorySelectTableVC.h"
#include "reminders/KSSynchronRemindListVC.h"
#include "ui/UIView+convenience.h"

// The strings are the names the scene connects by, so a renamed outlet or action must change in
// both places. The time field is not bound here because setOutlet handles it.
KSSynchronRemindDetailVC::KSSynchronRemindDetailVC() {
  bindOutlet("titleTextField", titleTextField);
  bindOutlet("contentTextView", contentTextView);
  bindOutlet("categoryButton", categoryButton);
  bindAction("categoryButtonAction:", [this](kit::Object* sender) { categoryButtonAction(sender); });
  bindAction("rightDoneBarButtonItemAction:", [this](kit::Object* sender) { rightDoneBarButtonItemAction(sender); });
}

bool KSSynchronRemindDetailVC::setOutlet(const std::string& name, const std::shared_ptr<kit::Object>& object) {
  if (name == "remindTimeTextField") {
    // A null object clears the outlet, while an object of another class is refused with false and
    // leaves the current field in place.
    auto field = std::dynamic_pointer_cast<KSRemindTimePickTextField>(object);
    if (object && !field) return false;
    remindTimeTextField_ = field;
    if (field) field->setPickerMode(kit::DatePickerMode::DateAndTime);
    return true;
  }
  return kit::TableViewController::setOutlet(name, object);
}

// Showing and hiding both ask this method for the view, because an overlay can only be removed
// from the view it was added to. The navigation controller's view is preferred, so the overlay
// covers the bar as well.
kit::ViewPtr KSSynchronRemindDetailVC::hudHost() {
  auto nav = navigationController();
  return nav ? nav->view() : view();
}

// With a visible bar the message starts at the bar's lower edge, in the navigation view's
// coordinates; otherwise it starts at the top of this screen's own view.
void KSSynchronRemindDetailVC::showTopBarMessage(const std::string& text) {
  auto nav = navigationController();
  if (nav && !nav->isNavigationBarHidden()) {
    kit::TopBarMessage::showInView(nav->view(), nav->navigationBar()->frame().maxY(), text);
  } else {
    kit::TopBarMessage::showInView(view(), 0, text);
  }
}

void KSSynchronRemindDetailVC::viewDidLoad() {
  kit::TableViewController::viewDidLoad();
  auto table = tableView();
  table->setSeparatorInset({0, 0, 0, 16});
  table->setTableFooterView(std::make_shared<kit::View>());

  // The blocks are kept by input views inside this screen, so a strong reference would let the
  // screen keep itself alive.
  std::weak_ptr<KSSynchronRemindDetailVC> weak = sharedAs<KSSynchronRemindDetailVC>();
  // The type first: the placeholder and the font go to the area it makes.
  auto prepare = [weak](LengthLimitedInputView& input, long type, const char* placeholder, long max, const char* what) {
    input.setCurrentType(type);
    // For the title this gives "标题长度不能超过50个字！", for the content the same sentence with 内容 and 200.
    std::string message = std::string(what) + "长度不能超过" + std::to_string(max) + "个字！";
    input.setOutOfLimitBlock([weak, message](const kit::ViewPtr&) {
      if (auto self = weak.lock()) self->showTopBarMessage(message);
    });
    input.setPlaceholder(placeholder);
    input.setMaxLengthOfInputText(max);
    input.setFont(kit::Font::systemFontOfSize(16));
  };
  if (auto title = titleTextField.lock())
    prepare(*title, LengthLimitedInputView::InputTypeTextField, "标题", kMaxTextLengthOfTitle, "标题");
  if (auto content = contentTextView.lock()) {
    prepare(*content, LengthLimitedInputView::InputTypeTextView, "内容", kMaxTextLehgthOfContent, "内容");
    if (auto inner = std::dynamic_pointer_cast<kit::PlaceholderTextView>(content->inputEareView()))
      inner->setPlaceholderColor(placeholderColor());
  }

  if (remindModel) {
    setTitle("编辑");
    kit::ProgressHUD::showHUDAddedTo(hudHost(), true);
    // The strong reference keeps the editor alive until the reply, so detailLoaded can run even if
    // the user has already gone back.
    auto self = sharedAs<KSSynchronRemindDetailVC>();
    remindModel->fetchRemindDetailFromNetWithCompletionHandler(
        [self](const kit::OptError& error) { self->detailLoaded(error); });
  } else {
    if (auto button = categoryButton.lock()) {
      button->setTitle("请选择类别");
      button->setTitleColor(placeholderColor());
    }
    setTitle("新建");
    // Saving and choosing a category use remindModel without a null check, so it must exist from
    // here on.
    remindModel = std::make_shared<KSSynchronRemindModel>();
  }
}

// After a failure the inputs stay as they were and the screen remains open. Both paths take down
// the overlay that viewDidLoad put up.
void KSSynchronRemindDetailVC::detailLoaded(const kit::OptError& error) {
  if (error) {
    KSDataHelper::tipsAlertWithTitle("", error->localizedDescription, "确定");
    kit::ProgressHUD::hideAllHUDsForView(hudHost(), true);
    return;
  }
  if (auto title = titleTextField.lock())
    if (auto field = std::dynamic_pointer_cast<kit::TextField>(title->inputEareView())) {
      field->setText(remindModel->remindTitle.value_or(""));
      field->setFont(kit::Font::systemFontOfSize(17));
    }
  if (auto content = contentTextView.lock())
    if (auto text = std::dynamic_pointer_cast<kit::TextView>(content->inputEareView())) {
      text->setText(remindModel->remindContent.value_or(""));
      text->setFont(kit::Font::systemFontOfSize(17));
    }
  refreshCategoryButton();
  if (auto field = remindTimeTextField_.lock()) {
    field->setText(remindModel->remindDateTimeText());
    // The text alone is not enough: isValidForSubmit and the save read the picked date, so without
    // this line an unchanged time would count as not chosen.
    field->setPickedDate(remindModel->remindDateTimeDate());
  }
  kit::ProgressHUD::hideAllHUDsForView(hudHost(), true);
}

void KSSynchronRemindDetailVC::refreshCategoryButton() {
  auto button = categoryButton.lock();
  if (!button) return;
  // The conditional yields a temporary copy of the pointer; binding it to a const reference keeps
  // it alive to the end of the method.
  const auto& category = remindModel ? remindModel->remindCategory : nullptr;
  if (category && category->categoryName) {
    button->setTitle(*category->categoryName);
    button->setTitleColor(kit::Color::blackColor());
  } else {
    button->setTitle("请选择类别");
    button->setTitleColor(placeholderColor());
  }
}

// Checks run in the order title, content, category, time and stop at the first failure. The
// content is therefore copied into the model only once the title has passed.
std::optional<std::string> KSSynchronRemindDetailVC::isValidForSubmit() {
  // True for empty text too. Length counts UTF-16 units, so an emoji outside the basic plane takes
  // two: 25 of them make 50 and pass as a title, 26 make 52 and fail.
  auto tooLong = [](const std::string& text, long max) {
    size_t length = kit::utf16Length(text);
    return length == 0 || static_cast<long>(length) > max;
  };
  std::string title;
  if (auto view = titleTextField.lock())
    if (auto field = std::dynamic_pointer_cast<kit::TextField>(view->inputEareView())) title = field->text();
  remindModel->remindTitle = title;
  if (tooLong(title, kMaxTextLengthOfTitle))
    return "标题长度不能为空且不能超过" + std::to_string(kMaxTextLengthOfTitle) + "个字！";
  std::string content;
  if (auto view = contentTextView.lock())
    if (auto text = std::dynamic_pointer_cast<kit::TextView>(view->inputEareView())) content = text->text();
  remindModel->remindContent = content;
  if (tooLong(content, kMaxTextLehgthOfContent))
    return "内容长度不能为空且不能超过" + std::to_string(kMaxTextLehgthOfContent) + "个字！";
  // The save needs the category's id too: a reminder whose detail did not
  // load has a name only until one is picked.
  const auto& category = remindModel->remindCategory;
  if (!category || !category->categoryName || !category->categoryId || category->categoryId->empty())
    return "请选择类别";
  auto field = remindTimeTextField_.lock();
  auto picked = field ? field->pickedDate() : std::nullopt;
  if (!picked) return "请选择提醒时间";
  // This also applies when editing: a reminder whose stored time has passed needs a new time
  // before any other change can be saved.
  if (*picked < kit::Date::now()) return "提醒时间不能小于当前时间";
  return std::nullopt;
}

void KSSynchronRemindDetailVC::rightDoneBarButtonItemAction(kit::Object*) {
  // Editing ends before the inputs are read and before an alert or overlay appears.
  tableView()->endEditing(true);
  // No message means that the time field exists and holds a picked date, which the unchecked
  // dereferences below rely on.
  if (auto message = isValidForSubmit()) {
    KSDataHelper::tipsAlertWithTitle("保存失败", *message, "确定 ");
    return;
  }
  // The texts come from the picked moment, never from what the field shows.
  const kit::Date picked = *remindTimeTextField_.lock()->pickedDate();
  // A picked moment written as 5 March 2030, 09:05 gives "2030-03-05" and "09:05"; seconds are
  // dropped.
  remindModel->remindDateText = kit::wireDateText(picked, "yyyy-MM-dd");
  remindModel->remindTimeText = kit::wireDateText(picked, "HH:mm");
  kit::ProgressHUD::showHUDAddedTo(hudHost(), true);
  auto self = sharedAs<KSSynchronRemindDetailVC>();
  // The id decides between the two requests: a reminder that has one is modified, one without is
  // added. The flag passed to saved selects the failure text and the notification cleanup.
  if (remindModel->remindId) {
    remindModel->modifyRemindToNetWithCompletionHandler(
        [self](const kit::OptError& error) { self->saved(error, true); });
  } else {
    remindModel->addNewRemindToNetWithCompletionHandler(
        [self](const kit::OptError& error) { self->saved(error, false); });
  }
}

// On failure the editor stays open with its input, so the user can try again.
void KSSynchronRemindDetailVC::saved(const kit::OptError& error, bool modified) {
  kit::ProgressHUD::hideAllHUDsForView(hudHost(), true);
  if (error) {
    showTopBarMessage((modified ? "修改失败：" : "保存失败：") + error->localizedDescription);
    return;
  }
  if (previousVC) {
    // The old notification is removed before the list reloads, since the reload schedules
    // notifications anew and one for the former time must not remain.
    if (modified) remindModel->deleteSelfFromNotification();
    previousVC->loadRemindListAndReloadTableView();
  }
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void KSSynchronRemindDetailVC::categoryButtonAction(kit::Object*) {
  tableView()->endEditing(true);
  auto picker = std::make_shared<KSCategorySelectTableVC>();
  // The known category list is passed on only together with a current category; without one the
  // picker gets neither.
  if (remindModel->remindCategory) {
    picker->setCurrentCategory(remindModel->remindCategory);
    if (remindModel->allNetCategories) picker->setCategoryList(*remindModel->allNetCategories);
  }
  auto nav = std::make_shared<kit::NavigationController>(picker);
  // The sheet is sized before it is presented: full width and 70 percent of the height, so a view
  // 600 points high gives a sheet of 420.
  UIViewconvenience::setFrameSize(
      *nav->view(), {UIViewconvenience::frameWidth(*view()), UIViewconvenience::frameHeight(*view()) * 0.7});
  kit::SemiModalOptions options;
  options.pushParentBack = true;
  options.animationDuration = 0.3;
  options.shadowOpacity = 0.3;
  options.parentScale = 0.9;
  auto self = sharedAs<KSSynchronRemindDetailVC>();
  // The callback holds the picker so that its result can still be read. The category is replaced
  // even by an empty one, in which case the button returns to its prompt. The list is stored for
  // the next opening.
  kit::SemiModal::presentSemiViewController(self, nav, options, {}, [self, picker] {
    self->remindModel->remindCategory = picker->currentCategory();
    self->remindModel->allNetCategories = picker->editAbleCategoryList();
    self->refreshCategoryButton();
  });
}

// The rows hold inputs and lead nowhere, so a tap only loses its highlight.
void KSSynchronRemindDetailVC::didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
}
