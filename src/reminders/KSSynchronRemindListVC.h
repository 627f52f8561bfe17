#pragma once
// The self-plan reminders ("自我计划"): one row per reminder of the shared
// list, in its order. The add button and a row tap open the editor; a swipe
// deletes a reminder after a confirmation. The screen keeps no list of its
// own: every answer reads the shared reminder model's list.
#include <memory>
#include <optional>

#include "core/KSSynchronRemindModel.h"
#include "kit/controllers/table_view_controller.h"

inline constexpr const char* kRemindListCellReuseKey = "kRemindListCellReuseKey";
inline constexpr const char* kNewRemindDetailVCSegue = "kNewRemindDetailVCSegue";

class KSSynchronRemindListVC : public kit::TableViewController {
 public:
  KSSynchronRemindListVC();

  // The storyboard "SynchronRemind" and the classes it names.
  static void registerClasses();
  // The list scene (the storyboard's initial one), ready to push.
  static std::shared_ptr<KSSynchronRemindListVC> instantiateFromStoryboard(kit::OptError* error = nullptr);

  void viewDidLoad() override;
  // Shows the overlay, fetches all reminders, then reloads (or tells the error).
  void loadRemindListAndReloadTableView();
  void addBarButtonItemAction(kit::Object* sender);
  void prepareForSegue(kit::StoryboardSegue& segue, const std::shared_ptr<kit::Object>& sender) override;

  long numberOfSectionsInTableView(kit::TableView&) override { return 1; }
  long numberOfRowsInSection(kit::TableView& table, long section) override;
  double heightForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) override;
  std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table,
                                                            const kit::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) override;
  bool canEditRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override { return true; }
  kit::TableViewCellEditingStyle editingStyleForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override {
    return kit::TableViewCellEditingStyle::Delete;
  }
  void commitEditingStyle(kit::TableView& table, kit::TableViewCellEditingStyle style,
                          const kit::IndexPath& indexPath) override;

 private:
  std::shared_ptr<KSSynchronRemindModel> remindAt(long row) const;
  void deleteRemind(const std::shared_ptr<KSSynchronRemindModel>& remind);

  std::optional<kit::IndexPath> currentIndexPath_;
};
