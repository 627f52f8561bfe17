#pragma once
// The category sheet: "新建类别" first (a name typed in an alert adds a
// category), then the member's categories with a check mark at the current
// one; a swipe deletes one after a confirmation. A pick closes the sheet
// after 0.2 s. The presenter reads `currentCategory` and
// `editAbleCategoryList` when the sheet closes. It must be the root of a
// navigation controller shown as a semi-modal sheet.
#include <memory>
#include <optional>

#include "core/KSSynchromRemindCategoryModel.h"
#include "kit/controllers/alert_view.h"
#include "kit/controllers/table_view_controller.h"

inline constexpr const char* kCategoryTableCellReuseKey = "kCategoryTableCellReuseKey";

class KSCategorySelectTableVC : public kit::TableViewController, public kit::AlertViewDelegate {
 public:
  using CategoryList = KSSynchromRemindCategoryModel::CategoryList;

  explicit KSCategorySelectTableVC(kit::TableViewStyle style = kit::TableViewStyle::Plain);

  // Rows 1 and up; never empty-handed (starts empty).
  const CategoryList& editAbleCategoryList() const { return editAbleCategoryList_; }
  const std::optional<CategoryList>& categoryList() const { return categoryList_; }
  // Appends the handed-in categories to the working list; whether a list
  // was handed in at all decides at load whether the sheet fetches.
  void setCategoryList(std::optional<CategoryList> list);
  const std::shared_ptr<KSSynchromRemindCategoryModel>& currentCategory() const { return currentCategory_; }
  void setCurrentCategory(std::shared_ptr<KSSynchromRemindCategoryModel> c) { currentCategory_ = std::move(c); }

  static kit::Color tintColor() { return kit::Color::rgba(110 / 255.0, 206 / 255.0, 82 / 255.0, 1); }

  void viewDidLoad() override;
  void dismissSelf();
  void loadNetCategoriesAndReloadTableView();

  long numberOfSectionsInTableView(kit::TableView&) override { return 1; }
  long numberOfRowsInSection(kit::TableView&, long) override;
  void willDisplayCell(kit::TableView& table, kit::TableViewCell& cell, const kit::IndexPath& indexPath) override;
  std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table,
                                                            const kit::IndexPath& indexPath) override;
  bool canEditRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override { return true; }
  kit::TableViewCellEditingStyle editingStyleForRowAtIndexPath(kit::TableView&,
                                                               const kit::IndexPath& indexPath) override;
  void commitEditingStyle(kit::TableView& table, kit::TableViewCellEditingStyle style,
                          const kit::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) override;

  void alertViewDidDismissWithButtonIndex(kit::AlertView& alert, long buttonIndex) override;

 private:
  kit::ViewPtr hudHost();
  void deleteCategory(const std::shared_ptr<KSSynchromRemindCategoryModel>& category);

  CategoryList editAbleCategoryList_;
  std::optional<CategoryList> categoryList_;
  std::shared_ptr<KSSynchromRemindCategoryModel> currentCategory_;
};
