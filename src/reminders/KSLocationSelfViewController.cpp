/*
 * Shows where the member is and turns that position into an address that can be sent by text
 * message. The map view drives it: each position it reports is geocoded, and the address found is
 * kept in one string that the label, the annotation title and the message body read. Subviews are
 * built on first use and placed twice, provisionally in loadView and again once the height of the
 * address text is known. The send button stays hidden until that second layout, so a tap on it
 * follows a finished lookup.
 */
#include "reminders/KSLocationSelfViewController.h"

#include <cmath>
#include <limits>

#include "core/KSAppDelegateInterface.h"
#include "core/KSDataHelper.h"
#include "core/KSUserModel.h"
#include "kit/controllers/alert_view.h"
#include "kit/controllers/bar_button_item.h"
#include "kit/controllers/navigation_bar.h"
#include "kit/controllers/nib.h"
#include "kit/controllers/tab_bar_controller.h"
#include "kit/devices/location/geocoder.h"
#include "kit/foundation/date.h"
#include "kit/foundation/date_formatter.h"
#include "kit/views/window.h"
#include "reminders/KSGlobalLocationModel.h"
#include "reminders/KSSearchForFamilyLocationViewController.h"
#include "ui/UIView+ViewDraw.h"

namespace {

double screenWidth() { return kit::Screen::mainScreen()->bounds().width(); }

// The tolerance is far smaller than the gap between neighbouring doubles near 568, so in effect
// only a height of exactly 568 passes.
bool isScreen568() {
  return std::fabs(kit::Screen::mainScreen()->bounds().height() - 568) < std::numeric_limits<double>::epsilon();
}

constexpr double kGapUnderMap = 10;

void plainAlert(const std::string& message) {
  auto alert = std::make_shared<kit::AlertView>("", message, std::weak_ptr<kit::AlertViewDelegate>(), "确认");
  alert->show();
}

}  // namespace

void KSLocationSelfViewController::registerClass() {
  kit::ClassRegistry::shared().registerClass<KSLocationSelfViewController>("KSLocationSelfViewController");
}

const std::shared_ptr<kit::MapView>& KSLocationSelfViewController::mapView() {
  if (!mapView_) {
    mapView_ = std::make_shared<kit::MapView>(kit::Rect{0, 0, screenWidth(), 200});
    mapView_->setDelegate(weakAs<KSLocationSelfViewController>());
    mapView_->setMapType(kit::MapType::Standard);
    mapView_->setShowsUserLocation(true);
  }
  return mapView_;
}

// The frame is provisional: it reads the map's frame, which builds the map if need be, and
// showAddress replaces it with one measured from the text.
const std::shared_ptr<kit::RichTextLabel>& KSLocationSelfViewController::infoLabel() {
  if (!infoLabel_) {
    infoLabel_ = std::make_shared<kit::RichTextLabel>(kit::Rect{0, mapView()->frame().maxY(), screenWidth(), 40});
    infoLabel_->setBackgroundColor(kit::Color::clearColor());
    infoLabel_->setTextColor(kit::Color::darkGrayColor());
    if (isScreen568()) infoLabel_->setLineSpacing(10);
  }
  return infoLabel_;
}

const std::shared_ptr<kit::Button>& KSLocationSelfViewController::sendAddressButton() {
  if (!sendAddressButton_) {
    // The screen owns the button and the button owns this closure; a strong reference here would
    // keep the screen alive for good.
    std::weak_ptr<KSLocationSelfViewController> weak = weakAs<KSLocationSelfViewController>();
    sendAddressButton_ = UIViewViewDraw::buttonWithOriginNoramlBKImageName(
        {0, 0}, weak, "短信发送我的位置",
        [weak](kit::Control&) {
          if (auto self = weak.lock()) self->sendAddressButtonAction();
        },
        "login_login_btn_n", "login_login_btn_n", "", nullptr);
    sendAddressButton_->setHidden(true);
  }
  return sendAddressButton_;
}

const std::shared_ptr<kit::Button>& KSLocationSelfViewController::searchForFamilyLocationButton() {
  if (!searchForFamilyLocationButton_) {
    std::weak_ptr<KSLocationSelfViewController> weak = weakAs<KSLocationSelfViewController>();
    searchForFamilyLocationButton_ = UIViewViewDraw::buttonWithOriginNoramlBKImageName(
        {0, 0}, weak, "查询亲人位置",
        [weak](kit::Control&) {
          if (auto self = weak.lock()) self->searchLocationForFamily();
        },
        "location_search_btn_n", "location_search_btn_n", "", nullptr);
  }
  return searchForFamilyLocationButton_;
}

const std::shared_ptr<kit::ActivityIndicatorView>& KSLocationSelfViewController::activityIndicatorView() {
  if (!activityIndicatorView_)
    activityIndicatorView_ = std::make_shared<kit::ActivityIndicatorView>(kit::ActivityIndicatorViewStyle::White);
  return activityIndicatorView_;
}

void KSLocationSelfViewController::loadView() {
  KSEdgePanAbleViewController::loadView();
  view()->addSubview(mapView());
  view()->addSubview(infoLabel());
  view()->addSubview(sendAddressButton());
  view()->addSubview(searchForFamilyLocationButton());
  // The map ends at 200, so the button's centre starts at 250. Once an address arrives,
  // showAddress moves it below the send button.
  searchForFamilyLocationButton()->setCenter({view()->center().x, mapView()->frame().maxY() + 50});
}

void KSLocationSelfViewController::viewDidLoad() {
  KSEdgePanAbleViewController::viewDidLoad();
  setTitle("我的位置");
  view()->setBackgroundColor(kit::Color::whiteColor());
  navigationItem()->setRightBarButtonItem(kit::BarButtonItem::itemWithCustomView(activityIndicatorView()));
  activityIndicatorView()->startAnimating();
  // The fix from this start is ignored, since the address comes from the map's own position
  // reports. What the call adds is the request for access and the alert when access is restricted.
  // It also replaces the completion of an earlier start in the shared model.
  KSGlobalLocationModel::sharedInstance()->startApplyUserLocationWithTipsOn(
      true, [](const kit::OptError&, double, double) {});
}

void KSLocationSelfViewController::mapViewDidUpdateUserLocation(kit::MapView& map, kit::UserLocation& userLocation) {
  const kit::Coordinate c = userLocation.coordinate();
  map.setRegion({c, {0.0005, 0.0005}}, true);
  kit::Location location;
  location.latitude = c.latitude;
  location.longitude = c.longitude;
  // The lookup may finish after the screen has gone; the weak reference lets it end without
  // effect.
  std::weak_ptr<KSLocationSelfViewController> weak = weakAs<KSLocationSelfViewController>();
  std::make_shared<kit::Geocoder>()->reverseGeocodeLocation(
      location, [weak](const std::vector<kit::Placemark>& placemarks, const kit::OptError&) {
        auto self = weak.lock();
        if (!self) return;
        // Each placemark overwrites the one before, so with several the last address stays on
        // screen. With none, the previous text and layout remain.
        for (const auto& placemark : placemarks) self->showAddress(placemark.firstAddressLine());
      });
}

void KSLocationSelfViewController::showAddress(const std::string& address) {
  addressText_ = address;
  const double width = screenWidth();
  auto label = infoLabel();
  // The address is the geocoder's text: shown as text, never as markup.
  label->setText(
      "<p align=center><font size=19 color=black>定位成功！</font></p><p align=left><font size=14 "
      "color='#7c7c7c'>您的位置：</font><font size=16>" +
      kit::escapeMarkup(addressText_) + "</font></p>");
  // Clear of the map's edge: the label's first line has no margin of its own.
  const double top = mapView()->frame().maxY() + kGapUnderMap;
  // The width has to be set before measuring, because the wrapped height depends on it; the height
  // of 1 is only a placeholder.
  label->setFrame({20, top, width - 40, 1});
  kit::Size size = label->optimumSize();
  // On a screen 320 wide and 568 high, the label starts at 210 and is at least 280 wide. A text 60
  // high then ends at 270, which puts the centre of the send button at 320.
  label->setFrame({20, top, std::max(size.width, width - 40), size.height});
  const bool tall = isScreen568();
  sendAddressButton()->setCenter({view()->center().x, label->frame().maxY() + (tall ? 50 : 40)});
  sendAddressButton()->setHidden(false);
  // This reads the send button's new frame, so it must come after that button has been moved.
  searchForFamilyLocationButton()->setCenter(
      {searchForFamilyLocationButton()->center().x, sendAddressButton()->frame().maxY() + (tall ? 40 : 30)});
  activityIndicatorView()->stopAnimating();
}

void KSLocationSelfViewController::mapViewDidSelectAnnotationView(kit::MapView&, kit::AnnotationView& view) {
  // Before the first address there is nothing to show, and an annotation whose title can't be set
  // is left alone.
  if (addressText_.empty() || !view.annotation() || !view.annotation()->canSetTitle()) return;
  view.annotation()->setTitle(addressText_);
}

void KSLocationSelfViewController::mapViewDidFailToLocateUserWithError(kit::MapView&, const kit::Error& error) {
  // An error without a recovery suggestion raises no alert, as there would be no text to put in
  // it.
  if (error.localizedRecoverySuggestion.empty()) return;
  KSDataHelper::tipsAlertWithTitle("定位失败", error.localizedRecoverySuggestion, "确定");
}

std::string KSLocationSelfViewController::messageBody() const {
  kit::DateFormatter formatter;
  formatter.setDateStyle(kit::DateFormatter::Style::Long);
  formatter.setTimeStyle(kit::DateFormatter::Style::Short);
  // The time is taken when the message is composed, not when the position was found.
  return "“Kestova健康”APP定位到我当前的位置为：" + addressText_ + "\n" + formatter.stringFromDate(kit::Date::now());
}

void KSLocationSelfViewController::sendAddressButtonAction() {
  // The check comes before the composer is made, so a device without text messaging gets an alert
  // instead.
  if (!kit::MessageComposeViewController::canSendText()) {
    plainAlert("您的设备不支持文字短信功能");
    return;
  }
  auto composer = std::make_shared<kit::MessageComposeViewController>();
  composer->navigationBar()->setTintColor(kit::Color::whiteColor());
  composer->setBody(messageBody());
  composer->setMessageComposeDelegate(weakAs<KSLocationSelfViewController>());
  // The tab bar controller presents the composer, not this screen; without a delegate or a tab bar
  // controller nothing opens.
  if (auto delegate = KSAppDelegateInterface::sharedDelegate())
    if (auto tabs = delegate->tabBarController()) tabs->presentViewController(composer, true);
}

void KSLocationSelfViewController::messageComposeViewControllerDidFinishWithResult(
    kit::MessageComposeViewController& controller, kit::MessageComposeResult result) {
  // The alert waits for the dismissal to end, so it doesn't compete with the composer for the
  // screen. The result is captured by value because the closure runs later. Only a sent message is
  // confirmed; a cancelled or failed one closes silently.
  controller.dismissViewControllerAnimated(true, [result] {
    if (result == kit::MessageComposeResult::Sent) plainAlert("成功发出位置");
  });
}

void KSLocationSelfViewController::searchLocationForFamily() {
  // The authorization answer may come late, so the screen is held weakly and the search opens only
  // if it still exists and has a navigation controller.
  std::weak_ptr<KSLocationSelfViewController> weak = weakAs<KSLocationSelfViewController>();
  KSUserModel::currentUser()->operationAuthorizeWithFinishBlock(
      [weak](bool authorized) {
        auto self = weak.lock();
        if (!self || !authorized) return;
        auto search = std::make_shared<KSSearchForFamilyLocationViewController>(
            std::make_shared<kit::CollectionViewFlowLayout>());
        if (auto nav = self->navigationController()) nav->pushViewController(search, true);
      },
      false);
}
