/*
 * Shows one editable row per family member, with a name, a phone number and a button that opens a
 * contact picker. Cells report edits through callbacks, and the controller stores them in typed_,
 * by member key and then by field tag. When a cell is shown again, its fields are filled from the
 * family data first and then from typed_, so edits survive scrolling and reuse. Keys follow the
 * member and not the row where an account id exists, which lets a picked number find its member
 * after the rows have moved.
 */
#include "reminders/KSEditFamilyLocationViewController.h"

#include "kit/controllers/bar_button_item.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/label.h"
#include "reminders/KSPickContactPhoneTableViewController.h"
#include "ui/DigitsTextField.h"
#include "ui/UIView+ViewDraw.h"

KSEditFamilyInfoTableViewCell::KSEditFamilyInfoTableViewCell(kit::TableViewCellStyle style, std::string reuseIdentifier)
    : kit::TableViewCell(style, std::move(reuseIdentifier)) {
  contentView()->addSubview(nickNameTextField());
  contentView()->addSubview(mobilePhoneTextField());
  contentView()->addSubview(addNumberButton());
  // Made while the cell is built; the fields live inside the cell.
  for (const auto& field : {nickNameTextField(), mobilePhoneTextField()}) {
    // A raw pointer, because a field holding a shared pointer to itself in its own handler would
    // never be freed.
    kit::TextField* raw = field.get();
    field->addTarget(
        std::weak_ptr<kit::Object>(),
        [this, raw](kit::Control&) {
          // The callback is looked up at each edit, so configCell can replace it for a reused cell
          // without adding the target again.
          if (didEditField) didEditField(raw->tag(), raw->text());
        },
        kit::ControlEventEditingChanged);
  }
}

const std::shared_ptr<kit::TextField>& KSEditFamilyInfoTableViewCell::nickNameTextField() {
  if (!nickNameTextField_) {
    nickNameTextField_ = std::make_shared<kit::TextField>(kit::Rect{13, 0, 60, 40});
    // Centres the 40-high field in the 50-high row: its top is at 5 and its bottom at 45.
    nickNameTextField_->setCenter({nickNameTextField_->center().x, 25});
    nickNameTextField_->setTextAlignment(kit::TextAlignment::Center);
    nickNameTextField_->setTag(kNickNameTag);
    UIViewViewDraw::drawCommonBorderStyle(*nickNameTextField_);
  }
  return nickNameTextField_;
}

const std::shared_ptr<kit::TextField>& KSEditFamilyInfoTableViewCell::mobilePhoneTextField() {
  if (!mobilePhoneTextField_) {
    // Placed from the name field's final frame: that ends at 13 + 60 = 73, so this field starts at
    // 85 and, being 165 wide, ends at 250. It also takes over the top edge of 5, so the name field
    // must be centred first.
    const kit::Rect nick = nickNameTextField()->frame();
    mobilePhoneTextField_ = UIViewViewDraw::digitsTextFieldWithFrame(
        {nick.maxX() + 12, nick.y(), 165, nick.height()}, 10, "手机号码", kit::TextAlignment::Left,
        [](const std::shared_ptr<kit::TextField>& field) { field->setKeyboardType(kit::KeyboardType::PhonePad); });
    mobilePhoneTextField_->setTag(kMobilePhoneTag);
    UIViewViewDraw::drawCommonBorderStyle(*mobilePhoneTextField_);
  }
  return mobilePhoneTextField_;
}

const std::shared_ptr<kit::Button>& KSEditFamilyInfoTableViewCell::addNumberButton() {
  if (!addNumberButton_) {
    addNumberButton_ = kit::Button::buttonWithType(kit::ButtonType::ContactAdd);
    // Starts 8 after the phone field, so it covers 258 to 302. Widening either field moves it to
    // the right.
    addNumberButton_->setFrame({mobilePhoneTextField()->frame().maxX() + 8, 0, 44, 40});
    addNumberButton_->setCenter({addNumberButton_->center().x, 25});
    // Made while the cell is built, before anything shares it; the button
    // lives inside the cell.
    addNumberButton_->addTarget(
        std::weak_ptr<kit::Object>(), [this](kit::Control&) { addPhoneNumberButtonAction(); },
        kit::ControlEventTouchUpInside);
  }
  return addNumberButton_;
}

void KSEditFamilyInfoTableViewCell::addPhoneNumberButtonAction() {
  if (didAddButtonAction) didAddButtonAction();
}

// Sets the name only. The phone field is left to the caller, which must clear it on a reused cell.
void KSEditFamilyInfoTableViewCell::setFamilyAttribute(const kit::Value& member) {
  nickNameTextField()->setText(kit::stringValue(kit::objectForKey(member, "name")));
}

KSEditFamilyLocationViewController::KSEditFamilyLocationViewController(kit::TableViewStyle style)
    : kit::TableViewController(style) {}

// One picker serves all rows, so its handler has to be set again each time before it is pushed.
const std::shared_ptr<KSPickContactPhoneTableViewController>& KSEditFamilyLocationViewController::pickerVC() {
  if (!pickerVC_) pickerVC_ = std::make_shared<KSPickContactPhoneTableViewController>(kit::TableViewStyle::Plain);
  return pickerVC_;
}

void KSEditFamilyLocationViewController::viewDidLoad() {
  kit::TableViewController::viewDidLoad();
  view()->setBackgroundColor(kit::Color::whiteColor());
  setTitle("编辑亲人信息");
  // The bars are opaque: the table starts below the navigation bar.
  setEdgesForExtendedLayout(kit::RectEdgeNone);
  tableView()->registerClass<KSEditFamilyInfoTableViewCell>(kCellReuseKey);
  tableView()->setKeyboardDismissMode(kit::ScrollViewKeyboardDismissMode::OnDrag);
  navigationItem()->setBackBarButtonItem(kit::BarButtonItem::itemWithTitle("返回"));
  // There is nothing to save to: the member is told before typing.
  auto notice = std::make_shared<kit::Label>(kit::Rect{0, 0, view()->bounds().width(), kNoticeHeight});
  notice->setText(kNotKeptWords);
  notice->setFont(kit::Font::systemFontOfSize(13));
  notice->setTextColor(kit::Color::grayColor());
  notice->setTextAlignment(kit::TextAlignment::Center);
  notice->setAutoresizingMask(kit::ViewAutoresizingFlexibleWidth);
  tableView()->setTableHeaderView(notice);
}

long KSEditFamilyLocationViewController::numberOfRowsInSection(kit::TableView&, long) {
  // Family data that is not an array, such as null, gives an empty table.
  return familyDataSource_.is_array() ? static_cast<long>(familyDataSource_.size()) : 0;
}

std::shared_ptr<kit::TableViewCell> KSEditFamilyLocationViewController::cellForRowAtIndexPath(kit::TableView& table,
                                                                                              const kit::IndexPath& p) {
  auto cell = std::dynamic_pointer_cast<KSEditFamilyInfoTableViewCell>(
      table.dequeueReusableCellWithIdentifier(kCellReuseKey, p));
  // A cell of another type is answered with a blank one, so the table still gets a valid cell.
  if (!cell) return std::make_shared<kit::TableViewCell>();
  cell->setSelectionStyle(kit::TableViewCellSelectionStyle::None);
  if (familyDataSource_.is_array() && p.row >= 0 && p.row < static_cast<long>(familyDataSource_.size()))
    cell->setFamilyAttribute(familyDataSource_[p.row]);
  // What this row's member was given, never what the cell showed before.
  cell->mobilePhoneTextField()->setText("");
  // Runs after the name from the family data is set, so a typed name wins over it, even one the
  // member has emptied.
  if (auto member = typed_.find(memberKey(p.row)); member != typed_.end())
    for (const auto& [tag, text] : member->second)
      if (auto field = std::dynamic_pointer_cast<kit::TextField>(cell->contentView()->viewWithTag(tag)))
        field->setText(text);
  // Needed for each reuse: the old callbacks still carry the previous member's key and would store
  // edits under it.
  configCell(cell, p);
  return cell;
}

void KSEditFamilyLocationViewController::configCell(const std::shared_ptr<KSEditFamilyInfoTableViewCell>& cell,
                                                    const kit::IndexPath& indexPath) {
  // The cell keeps these callbacks and the controller's table keeps the cell, so a strong capture
  // would form a cycle.
  std::weak_ptr<KSEditFamilyLocationViewController> weakSelf = weakAs<KSEditFamilyLocationViewController>();
  const std::string key = memberKey(indexPath.row);
  cell->didEditField = [weakSelf, key](long tag, const std::string& text) {
    if (auto self = weakSelf.lock()) self->typed_[key][tag] = text;
  };
  cell->didAddButtonAction = [weakSelf, key] {
    auto self = weakSelf.lock();
    if (!self) return;
    // Replaces the handler left by the last row, so the number goes to the member whose button was
    // pressed. The controller is captured weakly here too, as it owns the picker.
    self->pickerVC()->setDidFinishedPickHandler([weakSelf, key](const std::string& number) {
      kit::dispatchMain([weakSelf, key, number] {
        auto self = weakSelf.lock();
        if (!self) return;
        // Stored before looking for a cell, so the number is kept even if the member's row is not
        // on screen and appears when the row is next built.
        self->typed_[key][KSEditFamilyInfoTableViewCell::kMobilePhoneTag] = number;
        // The cell showing the member now, if one does.
        auto row = self->rowOfMember(key);
        auto cell = row ? self->tableView()->cellForRowAtIndexPath({0, *row}) : nullptr;
        if (!cell) return;
        if (auto field = std::dynamic_pointer_cast<kit::TextField>(
                cell->contentView()->viewWithTag(KSEditFamilyInfoTableViewCell::kMobilePhoneTag)))
          field->setText(number);
      });
    });
    if (auto nav = self->navigationController()) nav->pushViewController(self->pickerVC(), true);
  };
}

// An account id of "42" gives the key "42"; row 3 without an id gives "#3". The second form is
// tied to the position, so text stored under it stays with the row and not with the member.
std::string KSEditFamilyLocationViewController::memberKey(long row) const {
  if (familyDataSource_.is_array() && row >= 0 && row < static_cast<long>(familyDataSource_.size())) {
    const std::string id = kit::stringValue(kit::objectForKey(familyDataSource_[row], "accountId"));
    if (!id.empty()) return id;
  }
  return "#" + std::to_string(row);
}

// The reverse of memberKey, by a search from the top. The first match wins if two rows share an
// id, and no match gives nullopt, as when the member has left the list.
std::optional<long> KSEditFamilyLocationViewController::rowOfMember(const std::string& key) const {
  const long rows = familyDataSource_.is_array() ? static_cast<long>(familyDataSource_.size()) : 0;
  for (long row = 0; row < rows; ++row)
    if (memberKey(row) == key) return row;
  return std::nullopt;
}

// Tied to the cell's layout, which centres its controls at 25; change both together.
double KSEditFamilyLocationViewController::heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) {
  return 50;
}

double KSEditFamilyLocationViewController::heightForFooterInSection(kit::TableView&, long) { return 0.1; }
