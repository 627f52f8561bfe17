#pragma once
// The drop-down list of specialties that filters the doctor directory:
// "全部医师" first, then one row per specialty, inside a frame under the
// tab's filter button, over a dimmed tab. The tab fills it before each
// opening and hears the choice through a block: the specialty, nothing for
// "全部医师", or "-1" when the member touches beside the list.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/KSEdgePanAbleViewController.h"
#include "kit/views/image_view.h"
#include "kit/views/table_view.h"

inline constexpr const char* kDoctorFilterDismissed = "-1";

class KSDoctorFilterViewController : public KSEdgePanAbleViewController,
                                     public kit::TableViewDataSource,
                                     public kit::TableViewDelegate {
 public:
  using FinishedPickBlock = std::function<void(const std::optional<std::string>& specialty)>;
  static constexpr double kRowHeight = 40;

  std::optional<std::string> lastPickerSepecialty;
  std::vector<std::string> dataSource;
  FinishedPickBlock finishedPickBlock;

  const std::shared_ptr<kit::TableView>& mainTableView();
  const std::shared_ptr<kit::ImageView>& bgImageView();

  void loadView() override;
  void viewDidLoad() override;
  // Lays the list out (and brings its rows up to date) for the current specialties.
  void didMoveToParentViewController(kit::ViewController* parent) override;
  void touchesBegan(const kit::Touches& touches) override;

  long numberOfRowsInSection(kit::TableView& table, long section) override;
  std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table,
                                                            const kit::IndexPath& indexPath) override;
  void willDisplayCell(kit::TableView& table, kit::TableViewCell& cell, const kit::IndexPath& indexPath) override;
  double heightForFooterInSection(kit::TableView&, long) override { return 0.1; }
  void didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) override;

 private:
  std::shared_ptr<kit::TableView> mainTableView_;
  std::shared_ptr<kit::ImageView> bgImageView_;
};
