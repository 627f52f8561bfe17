#pragma once
// The settings tab: the settings and member services as two sections of
// rows, each opening a screen (some behind the login gate), the size of the
// picture cache with its clearing, and the logout button in the footer while
// a member is signed in.
#include <memory>
#include <string>
#include <vector>

#include "kit/controllers/table_view_controller.h"
#include "kit/controllers/view_controller.h"
#include "kit/views/button.h"
#include "kit/views/label.h"
#include "kit/views/table_view_cell.h"

inline constexpr const char* kSettingCellNormalReuseIdentifierKey = "kSettingCellNormalReuseIdentifierKey";
inline constexpr const char* kSettingCellClearCacheIdentifierKey = "kSettingCellClearCacheIdentifierKey";

// The cache-size row: the size stands right-aligned on the cell itself.
class KSClearCacheTableCell : public kit::TableViewCell {
 public:
  // A new cell with its size label (the label goes on the cell itself).
  static std::shared_ptr<KSClearCacheTableCell> make(kit::TableViewCellStyle style, const std::string& reuseIdentifier);
  using kit::TableViewCell::TableViewCell;
  const std::shared_ptr<kit::Label>& cacheSizeLabel();

 private:
  std::shared_ptr<kit::Label> cacheSizeLabel_;
};

// The rows of the settings tab, by what they are rather than where they stand.
enum class KSSettingRowId {
  DataInput,
  AboutUs,
  SelfPlan,
  Subscription,
  Location,
  ChangePassword,
  ClearCache,
  Recommend
};

// One row: its title, whether the login gate is passed first, and the screen
// it opens (none for the cache row, which clears the cache instead).
struct KSSettingRow {
  KSSettingRowId id;
  const char* title;
  bool gated;
  kit::ViewControllerPtr (*opens)();
};

struct KSSettingSection {
  const char* header;
  std::vector<KSSettingRow> rows;
};

class KSSettingTableViewController : public kit::TableViewController {
 public:
  // Lets the tab bar's builder make the screen by name (grouped style).
  static void registerClass();
  using kit::TableViewController::TableViewController;

  static constexpr double kHeaderHeight = 30;
  static constexpr double kFooterHeight = 45;
  // The clearing overlay's times on the run loop's clock.
  static constexpr double kClearedMarkDelay = 1.0;
  static constexpr double kClearedHideDelay = 1.0;

  // The sections and their rows in the order shown; a new row is one line here.
  static const std::vector<KSSettingSection>& sections();
  static const KSSettingRow* rowAt(const kit::IndexPath& indexPath);
  static kit::IndexPath indexPathOfRow(KSSettingRowId id);
  const std::shared_ptr<kit::View>& sectionFooterView();
  const std::shared_ptr<kit::Button>& logoutButton();

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  // "0 MB", "少于1 MB" below a million bytes, else whole megabytes.
  static std::string cachedImageSizeDescription();
  static std::string cachedImageSizeDescription(uint64_t bytes);
  void clearImageCache();
  void logoutButtonAction();
  void unRegisterAlais();

  long numberOfSectionsInTableView(kit::TableView&) override { return static_cast<long>(sections().size()); }
  long numberOfRowsInSection(kit::TableView& table, long section) override;
  std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table,
                                                            const kit::IndexPath& indexPath) override;
  void willDisplayCell(kit::TableView& table, kit::TableViewCell& cell, const kit::IndexPath& indexPath) override;
  double heightForHeaderInSection(kit::TableView&, long) override { return kHeaderHeight; }
  std::shared_ptr<kit::View> viewForHeaderInSection(kit::TableView& table, long section) override;
  double heightForFooterInSection(kit::TableView& table, long section) override;
  std::shared_ptr<kit::View> viewForFooterInSection(kit::TableView& table, long section) override;
  void didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) override;

 private:
  void push(const kit::ViewControllerPtr& screen);
  // Pushes what `make` builds once the login gate reports a signed-in member.
  void pushAfterLoginGate(std::function<kit::ViewControllerPtr()> make);
  // The health-check home loses its latest-data fetcher wherever it stands.
  static void dropHealthCheckHomeFetcher();

  std::shared_ptr<kit::View> sectionFooterView_;
  std::shared_ptr<kit::Button> logoutButton_;
};
