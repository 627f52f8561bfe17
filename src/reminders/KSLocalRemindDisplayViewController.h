#pragma once
// One self-plan item shown read-only: its title, type (the category's name)
// and content, as grey labels with the values in darker grey. Opened from
// the intervention calendar; the view comes from the nib of the class's name.
#include <memory>

#include "core/KSEdgePanAbleViewController.h"
#include "kit/components/rich_text_label.h"
#include "management/KSInterventionMethodDetailModel.h"

class KSLocalRemindDisplayViewController : public KSEdgePanAbleViewController {
 public:
  KSLocalRemindDisplayViewController();

  // Set before the view loads; the text is built once from it.
  std::shared_ptr<KSInterventionMethodDetailModel> detailModel;
  std::weak_ptr<kit::RichTextLabel> contentLabel;

  void viewDidLoad() override;
};
