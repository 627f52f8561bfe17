/*
 * Makes the row's switch on first use, centres it on the height the cell has at construction, and
 * passes each change of its value to the block that was set.
 */
#include "measurement/KSDataInputConfigurationCell.h"

KSDataInputConfigurationCell::KSDataInputConfigurationCell(kit::TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
  const auto& toggle = switcher();
  contentView()->addSubview(toggle);
  toggle->setCenter({toggle->center().x, frame().height() / 2});
}

const std::shared_ptr<kit::Switch>& KSDataInputConfigurationCell::switcher() {
  if (!switcher_) {
    auto toggle = std::make_shared<kit::Switch>(kit::Rect(250, 0, 0, 0));
    toggle->sizeToFit();
    // The cell owns the switch, so the action needs no reference to it.
    toggle->addAction([this](kit::Control& sender) { switcherDidValueChanged(sender); }, kit::ControlEventValueChanged);
    switcher_ = toggle;
  }
  return switcher_;
}

void KSDataInputConfigurationCell::switcherDidValueChanged(kit::Control&) {
  if (didSwitcherChanged_) {
    // Called through a local copy, so a block that replaces didSwitcherChanged_ while it runs does
    // not destroy the function being executed.
    auto block = didSwitcherChanged_;
    block(switcher()->isOn());
  }
}
