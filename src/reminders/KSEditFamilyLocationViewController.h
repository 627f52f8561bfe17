#pragma once
// "编辑亲人信息": one row per family member with a nickname field, a mobile
// number field and a button that fills the number from the address book.
// Nothing is sent anywhere: there is no server operation to save to, and
// a line above the rows says so; the number field takes digits only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kit/controllers/table_view_controller.h"
#include "kit/foundation/value.h"
#include "kit/views/button.h"
#include "kit/views/text_field.h"

class KSPickContactPhoneTableViewController;

class KSEditFamilyInfoTableViewCell : public kit::TableViewCell {
 public:
  static constexpr long kNickNameTag = 100;
  static constexpr long kMobilePhoneTag = 200;

  KSEditFamilyInfoTableViewCell(kit::TableViewCellStyle style, std::string reuseIdentifier);

  const std::shared_ptr<kit::TextField>& nickNameTextField();
  const std::shared_ptr<kit::TextField>& mobilePhoneTextField();
  const std::shared_ptr<kit::Button>& addNumberButton();
  std::function<void()> didAddButtonAction;
  // A field's text as the member types it: the tag of the field and its text.
  std::function<void(long tag, const std::string& text)> didEditField;

  void addPhoneNumberButtonAction();
  // Shows the member's name as the nickname; the number starts empty.
  void setFamilyAttribute(const kit::Value& member);

 private:
  std::shared_ptr<kit::TextField> nickNameTextField_, mobilePhoneTextField_;
  std::shared_ptr<kit::Button> addNumberButton_;
};

class KSEditFamilyLocationViewController : public kit::TableViewController {
 public:
  static constexpr const char* kCellReuseKey = "kEditFamilyCellIdentifierKey";
  // Above the rows: what is typed here is not kept.
  static constexpr const char* kNotKeptWords = "此处的修改只在本页显示，不会保存";
  static constexpr double kNoticeHeight = 30;

  explicit KSEditFamilyLocationViewController(kit::TableViewStyle style = kit::TableViewStyle::Plain);

  const kit::Value& familyDataSource() const { return familyDataSource_; }
  void setFamilyDataSource(kit::Value members) { familyDataSource_ = std::move(members); }
  const std::function<void()>& editEndHandler() const { return editEndHandler_; }
  void setEditEndHandler(std::function<void()> handler) { editEndHandler_ = std::move(handler); }
  const std::shared_ptr<KSPickContactPhoneTableViewController>& pickerVC();

  void viewDidLoad() override;
  void configCell(const std::shared_ptr<KSEditFamilyInfoTableViewCell>& cell, const kit::IndexPath& indexPath);
  // Bound to no control: there is nothing to save to.
  void rightBarButtonAction() {}

  long numberOfRowsInSection(kit::TableView& table, long section) override;
  std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& p) override;
  double heightForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& p) override;
  double heightForFooterInSection(kit::TableView& table, long section) override;

 private:
  // Names a member by its account id (its row when it has none).
  std::string memberKey(long row) const;
  // The row the member is on now, if any.
  std::optional<long> rowOfMember(const std::string& key) const;

  kit::Value familyDataSource_ = kit::Value::array();
  // What was typed or picked for each member, by member: cells are reused
  // and hold only the row they show now.
  std::map<std::string, std::map<long, std::string>> typed_;
  std::function<void()> editEndHandler_;
  std::shared_ptr<KSPickContactPhoneTableViewController> pickerVC_;
};
