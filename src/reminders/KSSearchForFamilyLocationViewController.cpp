/*
 * Shows the family's members as a grid of pictures and names, and tells the last known place of
 * the one tapped. viewDidLoad requests the list and stores it in collectionViewDataSource_, which
 * the grid methods, the tap and the editor all read. A tap posts the member's account id,
 * showPosition reads the coordinates from the reply, and the address found for them appears in an
 * alert. A waiting overlay goes up before each request and stays until a reply path calls
 * hideOverlays, so a new path through the handlers has to call it too.
 */
#include "reminders/KSSearchForFamilyLocationViewController.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "core/KSDataHelper.h"
#include "core/KSNetController.h"
#include "core/KSUserModel.h"
#include "kit/components/progress_hud.h"
#include "kit/components/remote_image.h"
#include "kit/controllers/bar_button_item.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/foundation/url.h"
#include "kit/runtime/run_loop.h"
#include "reminders/KSEditFamilyLocationViewController.h"
#include "reminders/KSGlobalLocationModel.h"
#include "ui/UIView+ViewDraw.h"

namespace {

constexpr const char* kNoRecordReason = "noRecord";
constexpr const char* kNoPositionMessage = "暂无该家庭组成员最近一次的位置信息";
// Shared by the footer's size and the button's centre (y = 35), so a change here keeps the button
// in the middle.
constexpr double kFooterHeight = 70;

// Having no record is an ordinary answer, so the caller's own wording replaces the error's
// description; other errors show theirs.
std::string messageOf(const kit::Error& error, const char* noRecordMessage) {
  return error.failureReason == kNoRecordReason ? noRecordMessage : error.localizedDescription;
}

// A number text, surrounding blanks allowed; nothing otherwise. Read in
// double precision: a single-precision degree is up to about 0.4 m off.
std::optional<double> degreesOf(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.erase(0, 1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  // An empty text has to stop here: strtod would read nothing and leave end at the start, which is
  // also the end of the text, so the check below would let it through as 0.
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
  // reject a good number.
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  // The end check refuses trailing characters, as in "12.5abc"; ERANGE catches "1e999"; isfinite
  // catches "inf" and "nan", which strtod accepts as numbers.
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Latitude comes first here, while the text it is read from puts longitude first.
struct Position {
  double latitude, longitude;
};

// "longitude,latitude" with both in range; anything else is no position.
std::optional<Position> positionOf(const std::string& text) {
  const size_t comma = text.find(',');
  // Exactly one comma is allowed, so a third value makes the whole text invalid instead of being
  // dropped.
  if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos) return std::nullopt;
  const auto longitude = degreesOf(text.substr(0, comma)), latitude = degreesOf(text.substr(comma + 1));
  // The limits themselves pass. "116.4,39.9" splits at index 5 and gives latitude 39.9, longitude
  // 116.4; the swapped "39.9,116.4" is refused because 116.4 exceeds 90. A swapped pair with both
  // numbers within 90 cannot be told apart.
  if (!longitude || !latitude || std::fabs(*longitude) > 180 || std::fabs(*latitude) > 90) return std::nullopt;
  return Position{*latitude, *longitude};
}

}  // namespace

KSSearchForFamilyCollectionCell::KSSearchForFamilyCollectionCell(const kit::Rect& frame)
    : kit::CollectionViewCell(frame) {
  contentView()->addSubview(avatarImageView());
  contentView()->addSubview(nameLabel());
}

const std::shared_ptr<kit::ImageView>& KSSearchForFamilyCollectionCell::avatarImageView() {
  if (!avatarImageView_) {
    avatarImageView_ = std::make_shared<kit::ImageView>(kit::Rect{0, 0, 80, 80});
    avatarImageView_->setContentMode(kit::ContentMode::ScaleAspectFit);
    avatarImageView_->setBackgroundColor(kit::Color::clearColor());
  }
  return avatarImageView_;
}

const std::shared_ptr<kit::Label>& KSSearchForFamilyCollectionCell::nameLabel() {
  if (!nameLabel_) {
    // The width is 0 until layoutSubviews gives the label the cell's real width.
    nameLabel_ = std::make_shared<kit::Label>(kit::Rect{0, 80, 0, 40});
    nameLabel_->setTextAlignment(kit::TextAlignment::Center);
    nameLabel_->setTextColor(kit::Color::blackColor());
    nameLabel_->setBackgroundColor(kit::Color::clearColor());
  }
  return nameLabel_;
}

// Centres the picture and puts the name right under it, across the full width. In a cell 90 wide
// the 80-wide picture is centred at x = 45 and spans 5 to 85; the label starts at y = 80.
void KSSearchForFamilyCollectionCell::layoutSubviews() {
  kit::CollectionViewCell::layoutSubviews();
  const double width = bounds().width();
  avatarImageView()->setCenter({width / 2, avatarImageView()->center().y});
  nameLabel()->setFrame({0, avatarImageView()->frame().maxY(), width, 40});
}

// Writes both picture and name each time, because a reused cell may still carry another member's.
// The placeholder stands in for the picture.
void KSSearchForFamilyCollectionCell::setFamilyCellAttribute(const kit::Value& member) {
  kit::setImageWithURL(avatarImageView(), kit::URL::withString(kit::stringValue(kit::objectForKey(member, "image"))),
                       kit::Image::imageNamed("user_placeHolder_avatar"));
  nameLabel()->setText(kit::stringValue(kit::objectForKey(member, "name")));
  setNeedsLayout();
}

KSSearchForFamilyLocationViewController::KSSearchForFamilyLocationViewController(
    std::shared_ptr<kit::CollectionViewLayout> layout)
    : kit::CollectionViewController(std::move(layout)) {}

const std::shared_ptr<kit::Button>& KSSearchForFamilyLocationViewController::goEditFamilyButton() {
  if (!goEditFamilyButton_) {
    // The controller owns the button and the button holds the action, so the action keeps only a
    // weak pointer.
    std::weak_ptr<KSSearchForFamilyLocationViewController> weak = weakAs<KSSearchForFamilyLocationViewController>();
    goEditFamilyButton_ = UIViewViewDraw::buttonWithOriginNoramlBKImageName(
        {0, 0}, weak, "编辑亲人信息",
        [weak](kit::Control&) {
          if (auto self = weak.lock()) self->goEditButtonAction();
        },
        "add_family_btn_n", "add_family_btn_n", "", nullptr);
  }
  return goEditFamilyButton_;
}

// One editor is kept for the controller's lifetime, so goEditButtonAction has to give it the
// current list before each visit.
const std::shared_ptr<KSEditFamilyLocationViewController>& KSSearchForFamilyLocationViewController::editVC() {
  if (!editVC_) editVC_ = std::make_shared<KSEditFamilyLocationViewController>(kit::TableViewStyle::Plain);
  return editVC_;
}

void KSSearchForFamilyLocationViewController::loadView() {
  kit::CollectionViewController::loadView();
  auto cv = collectionView();
  // Cell and footer must be registered before the grid first dequeues them, under the same keys
  // that the dequeuing methods use.
  cv->registerClass<KSSearchForFamilyCollectionCell>(kCellReuseKey);
  cv->registerSupplementaryClass<kit::CollectionReusableView>(kit::CollectionElementKindSectionFooter, kFooterReuseKey);
  cv->setBackgroundColor(kit::Color::whiteColor());
}

void KSSearchForFamilyLocationViewController::viewDidLoad() {
  kit::CollectionViewController::viewDidLoad();
  setEdgesForExtendedLayout(kit::RectEdgeNone);
  setTitle("查询亲人位置");
  navigationItem()->setBackBarButtonItem(kit::BarButtonItem::itemWithTitle("返回"));
  if (auto nav = navigationController()) kit::ProgressHUD::showHUDAddedTo(nav->view(), true);
  kit::Value fields{{"familyId", KSUserModel::text(KSUserModel::currentUser()->familyId)}};
  std::weak_ptr<KSSearchForFamilyLocationViewController> weak = weakAs<KSSearchForFamilyLocationViewController>();
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::FamilyMembers, fields,
      [weak, session = KSUserModel::currentSession()](const kit::Value& reply, const kit::OptError& error) {
        // The request does not keep the screen alive; a reply that comes after it is gone is
        // dropped.
        auto self = weak.lock();
        if (!self) return;
        // Another member signed in meanwhile: this family is not theirs to see.
        if (!session) {
          self->hideOverlays();
          return;
        }
        // Comes after the session check, so a stale reply shows neither its error nor its members.
        // On an error the list is left as it was, and an unset list counts as no items.
        if (error) {
          KSDataHelper::tipsAlertWithTitle("", messageOf(*error, "暂无家庭组成员"), "确定");
        } else {
          kit::Value members = kit::objectForKey(reply, "dataJson");
          // Anything but an array is stored as an empty one, so the grid methods can rely on
          // size() and on indexing by item.
          self->collectionViewDataSource_ = members.is_array() ? members : kit::Value::array();
          self->collectionView()->reloadData();
        }
        self->hideOverlays();
      });
}

void KSSearchForFamilyLocationViewController::hideOverlays() {
  if (auto nav = navigationController()) kit::ProgressHUD::hideAllHUDsForView(nav->view(), true);
}

// Called once the address has arrived, well after the tap, so the index is checked against the
// list as it stands then; outside it the name is empty.
std::string KSSearchForFamilyLocationViewController::nameAt(const kit::IndexPath& indexPath) const {
  if (!collectionViewDataSource_ || indexPath.item() < 0 ||
      indexPath.item() >= static_cast<long>(collectionViewDataSource_->size()))
    return {};
  return kit::stringValue(kit::objectForKey((*collectionViewDataSource_)[indexPath.item()], "name"));
}

long KSSearchForFamilyLocationViewController::numberOfItemsInSection(kit::CollectionView&, long) {
  return collectionViewDataSource_ ? static_cast<long>(collectionViewDataSource_->size()) : 0;
}

std::shared_ptr<kit::CollectionViewCell> KSSearchForFamilyLocationViewController::cellForItemAtIndexPath(
    kit::CollectionView& cv, const kit::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<KSSearchForFamilyCollectionCell>(
      cv.dequeueReusableCellWithReuseIdentifier(kCellReuseKey, indexPath));
  // An index outside the list leaves the cell unfilled rather than reading past the end.
  if (cell && collectionViewDataSource_ && indexPath.item() < static_cast<long>(collectionViewDataSource_->size()))
    cell->setFamilyCellAttribute((*collectionViewDataSource_)[indexPath.item()]);
  return cell;
}

// The edit button stands centred in the grid's footer.
std::shared_ptr<kit::CollectionReusableView> KSSearchForFamilyLocationViewController::viewForSupplementaryElementOfKind(
    kit::CollectionView& cv, const std::string& kind, const kit::IndexPath& indexPath) {
  auto footer = cv.dequeueReusableSupplementaryViewOfKind(kind, kFooterReuseKey, indexPath);
  if (!footer) return nullptr;
  auto button = goEditFamilyButton();
  // There is a single button for whichever footer view is dequeued; it is added only when it is
  // not already in this one.
  if (button->superview().get() != footer.get()) footer->addSubview(button);
  button->setCenter({cv.bounds().width() / 2, kFooterHeight / 2});
  return footer;
}

kit::Size KSSearchForFamilyLocationViewController::referenceSizeForFooterInSection(kit::CollectionView& cv,
                                                                                   kit::CollectionViewLayout&, long) {
  return {cv.bounds().width(), kFooterHeight};
}

void KSSearchForFamilyLocationViewController::didSelectItemAtIndexPath(kit::CollectionView& cv,
                                                                       const kit::IndexPath& indexPath) {
  cv.deselectItemAtIndexPath(indexPath, true);
  didSelectedFamilyAtIndexPath(indexPath);
}

kit::Size KSSearchForFamilyLocationViewController::sizeForItemAtIndexPath(kit::CollectionView&,
                                                                          kit::CollectionViewLayout&,
                                                                          const kit::IndexPath&) {
  // The height is the cell's 80 for the picture plus 40 for the name; change them together.
  return {90, 120};
}

std::optional<kit::EdgeInsets> KSSearchForFamilyLocationViewController::insetForSectionAtIndex(
    kit::CollectionView&, kit::CollectionViewLayout&, long) {
  // The side insets decide how many cells fit. A grid 320 wide has 290 left after 15 on each side:
  // three cells with two gaps of 5 need 280, a fourth would need 375.
  return kit::EdgeInsets{17, 15, 10, 15};
}

double KSSearchForFamilyLocationViewController::minimumLineSpacingForSectionAtIndex(kit::CollectionView&,
                                                                                    kit::CollectionViewLayout&, long) {
  return 20;
}

double KSSearchForFamilyLocationViewController::minimumInteritemSpacingForSectionAtIndex(kit::CollectionView&,
                                                                                         kit::CollectionViewLayout&,
                                                                                         long) {
  return 5;
}

// Starts the lookup for one member. The overlay goes up only after the index and account checks,
// so the early returns have none to take down.
void KSSearchForFamilyLocationViewController::didSelectedFamilyAtIndexPath(const kit::IndexPath& indexPath) {
  if (!collectionViewDataSource_ || indexPath.item() < 0 ||
      indexPath.item() >= static_cast<long>(collectionViewDataSource_->size()))
    return;
  const std::string accountId =
      kit::stringValue(kit::objectForKey((*collectionViewDataSource_)[indexPath.item()], "accountId"));
  // Without an account there is nobody to ask about.
  if (accountId.empty()) {
    KSDataHelper::tipsAlertWithTitle("", kNoPositionMessage, "确定");
    return;
  }
  if (auto nav = navigationController()) kit::ProgressHUD::showHUDAddedTo(nav->view(), true);
  std::weak_ptr<KSSearchForFamilyLocationViewController> weak = weakAs<KSSearchForFamilyLocationViewController>();
  KSNetController::sharedInstance()->postHttpsWithAPI(
      Api::LastPosition, kit::Value{{"accountId", accountId}},
      [weak, indexPath, session = KSUserModel::currentSession()](const kit::Value& reply, const kit::OptError& error) {
        auto self = weak.lock();
        if (!self) return;
        // With a live session this branch is entered only because of an error, so *error below is
        // read only when there is one.
        if (error || !session) {
          // A stale reply (another member signed in) only ends the waiting.
          if (session) KSDataHelper::tipsAlertWithTitle("", messageOf(*error, kNoPositionMessage), "确定");
          self->hideOverlays();
          return;
        }
        // The overlay stays up on success: showPosition takes over the duty of hiding it, at once
        // for an unreadable position or when the address lookup answers.
        self->showPosition(indexPath,
                           kit::stringValue(kit::objectForKey(kit::objectForKey(reply, "dataJson"), "position")));
      });
}

void KSSearchForFamilyLocationViewController::showPosition(const kit::IndexPath& indexPath, const std::string& text) {
  const auto position = positionOf(text);
  if (!position) {
    KSDataHelper::tipsAlertWithTitle("", kNoPositionMessage, "确定");
    hideOverlays();
    return;
  }
  // A strong pointer, unlike in the request handlers: it keeps the controller alive until the
  // lookup releases its handler, so the name can still be read and the overlay hidden.
  auto self = sharedAs<KSSearchForFamilyLocationViewController>();
  KSGlobalLocationModel::sharedInstance()->reverseLocation(
      position->latitude, position->longitude,
      [self, indexPath](const kit::OptError& error, const std::optional<std::string>& address) {
        if (error) KSDataHelper::tipsAlertWithTitle("获取位置错误", error->localizedDescription, "确定");
        else
          KSDataHelper::tipsAlertWithTitle("成功获取到最近一次的位置",
                                           self->nameAt(indexPath) + "：" + address.value_or(""), "确定");
        self->hideOverlays();
      });
}

// Opens the editor with the current list, or an empty array when none has been loaded yet.
void KSSearchForFamilyLocationViewController::goEditButtonAction() {
  auto editor = editVC();
  editor->setFamilyDataSource(collectionViewDataSource_.value_or(kit::Value::array()));
  std::weak_ptr<KSSearchForFamilyLocationViewController> weak = weakAs<KSSearchForFamilyLocationViewController>();
  // This controller owns the editor, which holds the handler, so a strong pointer would form a
  // cycle. The reload is sent to the main queue because it touches views, and the pointer is
  // locked only there, when the reload actually runs.
  editor->setEditEndHandler([weak] {
    kit::dispatchMain([weak] {
      if (auto self = weak.lock()) self->collectionView()->reloadData();
    });
  });
  // A kept editor whose view was loaded on an earlier visit still shows the old rows and needs the
  // reload; on the first visit the table is not loaded yet and will read the new list by itself.
  if (editor->isViewLoaded()) editor->tableView()->reloadData();
  if (auto nav = navigationController()) nav->pushViewController(editor, true);
}
