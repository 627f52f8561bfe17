#pragma once
// The terms of use: the logo, a caption and one fixed text in a scroll view.
// Pushed from the registration screen's terms link and the about screen.
#include <memory>
#include <string>

#include "core/KSEdgePanAbleViewController.h"
#include "kit/views/image_view.h"
#include "kit/views/label.h"
#include "kit/views/scroll_view.h"
#include "kit/views/text_view.h"

class KSProtocolAgreementViewController : public KSEdgePanAbleViewController {
 public:
  // The service's terms of use as shown.
  static const std::string& protocolText();

  // Each part is built on first use.
  const std::shared_ptr<kit::ScrollView>& scrollView();
  const std::shared_ptr<kit::ImageView>& logoImageView();
  const std::shared_ptr<kit::Label>& logoLabel();
  const std::shared_ptr<kit::TextView>& textView();

  void loadView() override;
  void viewDidLoad() override;

 private:
  std::shared_ptr<kit::ScrollView> scrollView_;
  std::shared_ptr<kit::ImageView> logoImageView_;
  std::shared_ptr<kit::Label> logoLabel_;
  std::shared_ptr<kit::TextView> textView_;
};
