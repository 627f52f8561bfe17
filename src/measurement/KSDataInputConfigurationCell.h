#pragma once
// A row of the data-input settings: the item's title on the left (the
// standard text label) and a switch at the right. The cell only shows the
// state and reports the member's flips; the settings screen stores them.
#include <functional>
#include <memory>
#include <string>

#include "kit/views/switch.h"
#include "kit/views/table_view_cell.h"

class KSDataInputConfigurationCell : public kit::TableViewCell {
 public:
  using DidSwitcherChanged = std::function<void(bool isOn)>;

  KSDataInputConfigurationCell(kit::TableViewCellStyle style, std::string reuseIdentifier);

  // At (250, 0) with its own size, centred on the cell's height.
  const std::shared_ptr<kit::Switch>& switcher();
  bool isCurrentOn() { return switcher()->isOn(); }
  // Sets the switch without animation; reports nothing.
  void setIsCurrentOn(bool on) { switcher()->setOn(on, false); }
  const DidSwitcherChanged& didSwitcherChanged() const { return didSwitcherChanged_; }
  void setDidSwitcherChanged(DidSwitcherChanged block) { didSwitcherChanged_ = std::move(block); }

  void switcherDidValueChanged(kit::Control& sender);

 private:
  std::shared_ptr<kit::Switch> switcher_;
  DidSwitcherChanged didSwitcherChanged_;
};
