#pragma once
// "我的位置": the member's own position on a map with the address found for
// it below, a button that sends that address by text message and one that
// opens the family-location search behind the login gate.
#include <memory>
#include <string>

#include "core/KSEdgePanAbleViewController.h"
#include "kit/components/map_view.h"
#include "kit/components/message_compose_view_controller.h"
#include "kit/components/rich_text_label.h"
#include "kit/views/activity_indicator.h"
#include "kit/views/button.h"

class KSLocationSelfViewController : public KSEdgePanAbleViewController,
                                     public kit::MapViewDelegate,
                                     public kit::MessageComposeViewControllerDelegate {
 public:
  KSLocationSelfViewController() = default;
  // Under its name in the class registry: the settings screen makes it so.
  static void registerClass();

  const std::shared_ptr<kit::MapView>& mapView();
  const std::string& addressText() const { return addressText_; }
  const std::shared_ptr<kit::RichTextLabel>& infoLabel();
  const std::shared_ptr<kit::Button>& sendAddressButton();
  const std::shared_ptr<kit::Button>& searchForFamilyLocationButton();
  const std::shared_ptr<kit::ActivityIndicatorView>& activityIndicatorView();

  void loadView() override;
  void viewDidLoad() override;

  void searchLocationForFamily();
  void sendAddressButtonAction();
  // The message as it is sent: the address, then the date and time.
  std::string messageBody() const;

  void mapViewDidUpdateUserLocation(kit::MapView& map, kit::UserLocation& userLocation) override;
  void mapViewDidSelectAnnotationView(kit::MapView& map, kit::AnnotationView& view) override;
  void mapViewDidFailToLocateUserWithError(kit::MapView& map, const kit::Error& error) override;
  void messageComposeViewControllerDidFinishWithResult(kit::MessageComposeViewController& controller,
                                                       kit::MessageComposeResult result) override;

 private:
  void showAddress(const std::string& address);

  std::shared_ptr<kit::MapView> mapView_;
  std::string addressText_;
  std::shared_ptr<kit::RichTextLabel> infoLabel_;
  std::shared_ptr<kit::Button> sendAddressButton_, searchForFamilyLocationButton_;
  std::shared_ptr<kit::ActivityIndicatorView> activityIndicatorView_;
};
