/*
 * Runs the doctor directory: a table of doctors with the pending application as the table's header
 * and the member's personal doctor as the section's header. Each appearance asks for the doctors
 * again, and for the specialties while none are cached; replies update dataSource or the headers,
 * and the redraw follows in a block dispatched to the main queue. The specialty filter is a hidden
 * child view over the table, and its pick is stored in medicalDoctorListModel before the directory
 * is refreshed. Callbacks hold the controller weakly, and stale replies leave the shown doctors as
 * they are.
 */
#include "content/KSHealthDoctorTableViewController.h"

#include "content/AnswerAskViewController.h"
#include "content/KSDoctorDetailViewController.h"
#include "content/KSInterfaceWidth.h"
#include "core/KSNetController.h"
#include "core/KSUserModel.h"
#include "kit/components/progress_hud.h"
#include "kit/components/pull_to_refresh.h"
#include "kit/components/top_bar_message.h"
#include "kit/controllers/bar_button_item.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/nib.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/gesture.h"

namespace {

constexpr const char* kNormalCellIndentifier = "kNormalCellIndentifier";
constexpr const char* kAllDoctorsTitle = "全部医师";

}  // namespace

void KSHealthDoctorTableViewController::registerClass() {
  kit::ClassRegistry::shared().registerClass<KSHealthDoctorTableViewController>("KSHealthDoctorTableViewController");
}

// Takes off the observers that stay registered while the view is off screen, the logout and
// personal-doctor ones, along with whatever else is still held under this pointer.
KSHealthDoctorTableViewController::~KSHealthDoctorTableViewController() {
  kit::NotificationCenter::defaultCenter()->removeObserver(this);
}

// --- Views and models, made on first use ---

const std::shared_ptr<KSMedicalDoctorListModel>& KSHealthDoctorTableViewController::medicalDoctorListModel() {
  if (!medicalDoctorListModel_) medicalDoctorListModel_ = std::make_shared<KSMedicalDoctorListModel>();
  return medicalDoctorListModel_;
}

const std::shared_ptr<KSDoctorFilterViewController>& KSHealthDoctorTableViewController::doctorFilterVC() {
  if (!doctorFilterVC_) doctorFilterVC_ = std::make_shared<KSDoctorFilterViewController>();
  return doctorFilterVC_;
}

const std::shared_ptr<kit::TableView>& KSHealthDoctorTableViewController::tableView() {
  if (!tableView_) {
    // Uses the view only if it is already there, so that asking for the table does not start
    // loading the view; until then the screen's height stands in. A height of 568 gives a table of
    // 568 - 112 = 456 points.
    auto root = viewIfLoaded();
    const double viewHeight = root ? root->bounds().height() : kit::Screen::mainScreen()->bounds().height();
    // Below the status and navigation bars and above the tab bar.
    tableView_ = std::make_shared<kit::TableView>(kit::Rect{0, 0, KSInterfaceWidth(), viewHeight - (40 + 20 + 48 + 4)},
                                                  kit::TableViewStyle::Plain);
    // shared_from_this needs a controller already owned by a shared_ptr, so this accessor must not
    // be called from a constructor.
    tableView_->setDelegate(std::dynamic_pointer_cast<kit::TableViewDelegate>(shared_from_this()));
    tableView_->setDataSource(std::dynamic_pointer_cast<kit::TableViewDataSource>(shared_from_this()));
    tableView_->setBackgroundColor(kit::Color::clearColor());
  }
  return tableView_;
}

const std::shared_ptr<kit::Label>& KSHealthDoctorTableViewController::titleViewLabel() {
  if (!titleViewLabel_) {
    titleViewLabel_ = std::make_shared<kit::Label>(kit::Rect{0, 0, 150, 44});
    titleViewLabel_->setTextColor(kit::Color::whiteColor());
    titleViewLabel_->setText(kAllDoctorsTitle);
    titleViewLabel_->setFont(kit::Font::boldSystemFontOfSize(20));
    titleViewLabel_->setTextAlignment(kit::TextAlignment::Center);
    // The title also carries the picked specialty, so a long name shrinks, down to half of the
    // 20-point font, before it is cut off.
    titleViewLabel_->setAdjustsFontSizeToFitWidth(true);
    titleViewLabel_->setMinimumScaleFactor(0.5);
    titleViewLabel_->setBackgroundColor(kit::Color::clearColor());
  }
  return titleViewLabel_;
}

// Builds either header cell. The two differ in the personal flag and in the method that a tap
// runs, passed as a member pointer.
std::shared_ptr<KSPersonalDoctorCell> KSHealthDoctorTableViewController::makeHeaderCell(
    const std::string& identifier, bool personal, void (KSHealthDoctorTableViewController::*tapped)()) {
  auto cell = std::make_shared<KSPersonalDoctorCell>(kit::TableViewCellStyle::Default, identifier);
  cell->setIsCurrentPersonalDoctor(personal);
  kit::Rect f = cell->frame();
  // The cell starts with no height and clips its content, so nothing of it shows until a doctor is
  // set and a height given.
  f.size.height = 0;
  cell->setFrame(f);
  cell->setClipsToBounds(true);
  cell->setUserInteractionEnabled(true);
  // The controller owns the cell and the cell owns the recognizer, so a strong capture here would
  // keep all three alive for good.
  std::weak_ptr<KSHealthDoctorTableViewController> weak = weakAs<KSHealthDoctorTableViewController>();
  cell->addGestureRecognizer(std::make_shared<kit::TapGestureRecognizer>([weak, tapped](kit::GestureRecognizer&) {
    if (auto self = weak.lock()) ((*self).*tapped)();
  }));
  return cell;
}

const std::shared_ptr<KSPersonalDoctorCell>& KSHealthDoctorTableViewController::personalDoctorCell() {
  if (!personalDoctorCell_)
    personalDoctorCell_ = makeHeaderCell("dfsa", true, &KSHealthDoctorTableViewController::personalDoctorCellTapped);
  return personalDoctorCell_;
}

const std::shared_ptr<KSPersonalDoctorCell>& KSHealthDoctorTableViewController::applyingPersonalDoctorCell() {
  if (!applyingPersonalDoctorCell_)
    applyingPersonalDoctorCell_ =
        makeHeaderCell("TempIdentifier", false, &KSHealthDoctorTableViewController::applyingPersonalDoctorCellTapped);
  return applyingPersonalDoctorCell_;
}

// --- Lifecycle ---

void KSHealthDoctorTableViewController::loadView() {
  KSEdgePanAbleViewController::loadView();
  view()->addSubview(tableView());
  // This header belongs to the whole table and scrolls away with it; the personal doctor goes
  // through viewForHeaderInSection instead, so the two can show together.
  tableView()->setTableHeaderView(applyingPersonalDoctorCell());
  // No application is known yet, so the header is laid out with height 0 until a reply brings one.
  changeTableHeaderApplyingPersonalDoctorAs(nullptr);
  // Added after the table so that the filter lies above it when shown.
  addDoctorFilterAsChildViewController();
}

void KSHealthDoctorTableViewController::viewDidLoad() {
  KSEdgePanAbleViewController::viewDidLoad();
  navigationItem()->setTitleView(titleViewLabel());
  setEdgesForExtendedLayout(kit::RectEdgeNone);
  auto table = tableView();
  table->setRowHeight(kRowHeight);
  table->setSeparatorStyle(kit::TableViewCellSeparatorStyle::SingleLine);
  table->setSeparatorInset({0, 52, 0, 0});

  std::weak_ptr<KSHealthDoctorTableViewController> weak = weakAs<KSHealthDoctorTableViewController>();
  // A pull reloads both headers and the directory, but not the specialties. The spinner is ended
  // by the directory's reply in refreshDataForSpecialty, not by the other two.
  kit::RefreshHeader::addToScrollView(table, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->loadApplyingPersonalDoctorForFirstTime();
    self->loadPersonalDoctorForFirstTime();
    self->refreshDataForSpecialty(self->medicalDoctorListModel()->currentFilterForSpecialty);
  });
  kit::RefreshFooter::addToScrollView(table, [weak] {
    if (auto self = weak.lock()) self->loadMoreData();
  });

  // Registered here and not in viewWillAppear because a logout can happen while another screen is
  // in front.
  kit::NotificationCenter::defaultCenter()->addObserver(this, kReloadDoctorListWhenUserLogoutNotification, nullptr,
                                                        [weak](const kit::Notification&) {
                                                          if (auto self = weak.lock())
                                                            self->reloadDoctorListForUserLogoutNotification();
                                                        });
}

void KSHealthDoctorTableViewController::viewWillAppear(bool animated) {
  KSEdgePanAbleViewController::viewWillAppear(animated);
  auto center = kit::NotificationCenter::defaultCenter();
  std::weak_ptr<KSHealthDoctorTableViewController> weak = weakAs<KSHealthDoctorTableViewController>();
  // Paired with the removal in viewWillDisappear; without that, each return to this screen would
  // add one more observer for the same message.
  center->addObserver(this, kReceivedNewChartMessageNotification, nullptr, [weak](const kit::Notification& n) {
    if (auto self = weak.lock()) self->didReceiveNewMessageNotification(n);
  });
  // This observer has to outlast viewWillDisappear, because the notification comes while the
  // detail screen covers this one. The flag keeps later appearances from registering it again.
  if (!observesPersonalDoctorSetting_) {
    observesPersonalDoctorSetting_ = true;
    center->addObserver(this, kReloadDoctorListNotificationAfterSetPersonalDoctor, nullptr,
                        [weak](const kit::Notification&) {
                          if (auto self = weak.lock()) self->reloadDoctorListForPersonalDoctorSettingNotification();
                        });
  }
  // Despite the names, three of these four loads run at each appearance; only the specialties are
  // skipped once cached. The last call redraws at once from the data in hand, before the replies
  // arrive.
  loadSepecialtiesForFirstTime();
  loadPersonalDoctorForFirstTime();
  loadDoctorListForFirstTime();
  loadApplyingPersonalDoctorForFirstTime();
  reloadPageData();
}

void KSHealthDoctorTableViewController::viewWillDisappear(bool animated) {
  KSEdgePanAbleViewController::viewWillDisappear(animated);
  kit::NotificationCenter::defaultCenter()->removeObserver(this, kReceivedNewChartMessageNotification);
}

// --- Loading ---

kit::ViewPtr KSHealthDoctorTableViewController::hudHost() {
  // The indicator goes on the navigation controller's view when there is one, so it covers the bar
  // too. Showing and hiding must both use this host, or the hide would search the wrong view.
  auto nav = navigationController();
  return nav ? nav->view() : view();
}

void KSHealthDoctorTableViewController::showHUDView() {
  auto host = hudHost();
  // Several loads start together and share one indicator; the first of their replies to arrive
  // takes it down.
  if (kit::ProgressHUD::allHUDsForView(host).empty()) kit::ProgressHUD::showHUDAddedTo(host, true);
}

void KSHealthDoctorTableViewController::reloadPageData() { tableView()->reloadData(); }

void KSHealthDoctorTableViewController::loadSepecialtiesForFirstTime() {
  auto model = medicalDoctorListModel();
  // An empty cache is the sole trigger for this fetch. Logout empties it, so the next appearance
  // asks again.
  if (!model->cachedDoctorSpecialtiesData.empty()) return;
  std::weak_ptr<KSHealthDoctorTableViewController> weak = weakAs<KSHealthDoctorTableViewController>();
  model->fetchDoctorSpecialtiesWithFinishedBlock([weak](const kit::OptError& error) {
    auto self = weak.lock();
    if (!self || kit::isStaleReply(error)) return;
    if (error) {
      // Without specialties there is nothing to pick, so the filter button goes.
      self->navigationItem()->setRightBarButtonItem(nullptr);
      return;
    }
    kit::dispatchMain([weak] {
      // Locked again because the controller may have gone between the reply and this block.
      auto self = weak.lock();
      if (!self) return;
      auto item = kit::BarButtonItem::itemWithImage(kit::Image::imageNamed("health_doctor_filter"),
                                                    kit::BarButtonItemStyle::Plain);
      item->setTarget(self, &KSHealthDoctorTableViewController::doctorFiterBarButtonAction);
      self->navigationItem()->setRightBarButtonItem(item, true);
    });
  });
}

void KSHealthDoctorTableViewController::loadPersonalDoctorForFirstTime() {
  showHUDView();
  std::weak_ptr<KSHealthDoctorTableViewController> weak = weakAs<KSHealthDoctorTableViewController>();
  KSUserModel::currentUser()->fetchPersonalDoctorWithFinishedBlock([weak](const kit::OptError& error) {
    auto self = weak.lock();
    if (!self) return;
    // Comes before the stale check, so that a superseded reply still ends the waiting.
    kit::ProgressHUD::hideAllHUDsForView(self->hudHost(), true);
    if (kit::isStaleReply(error)) return;
    // On a failure the user model has dropped the doctor. A request that
    // failed says so, as the directory's does, and the header keeps saying
    // it in the doctor's place; the server's "no doctor" answer and a
    // signed-out member are no failure to tell: that header goes at the next reload.
    const bool failed =
        error && error->domain != kKSErrorCodeBusinessErrorDomain && error->domain != kKSErrorCodeNetWorkErrorDomain;
    // Read before the reset below, since the decision to redraw depends on whether the header was
    // showing a failure until now.
    const bool wasFailed = self->personalDoctorFailure_.has_value();
    self->personalDoctorFailure_.reset();
    if (failed) {
      self->personalDoctorFailure_ = error->localizedDescription;
      kit::TopBarMessage::showInView(self->view(), 0, error->localizedDescription);
    }
    // A "no doctor" answer redraws only when it follows a failure, because the failure's text must
    // then leave the header. Success and a new failure both go on to the reload.
    if (error && !failed && !wasFailed) return;
    kit::dispatchMain([weak] {
      if (auto self = weak.lock()) self->reloadPageData();
    });
  });
}

void KSHealthDoctorTableViewController::loadDoctorListForFirstTime() {
  // Passes the stored filter, so coming back to the screen keeps the chosen specialty.
  refreshDataForSpecialty(medicalDoctorListModel()->currentFilterForSpecialty);
}

void KSHealthDoctorTableViewController::loadApplyingPersonalDoctorForFirstTime() {
  showHUDView();
  std::weak_ptr<KSHealthDoctorTableViewController> weak = weakAs<KSHealthDoctorTableViewController>();
  KSUserModel::currentUser()->fetchApplyingDoctorWithCompletionHandler([weak](const kit::OptError& error) {
    auto self = weak.lock();
    if (!self) return;
    kit::ProgressHUD::hideAllHUDsForView(self->hudHost(), true);
    if (kit::isStaleReply(error)) return;
    // Any error other than a stale reply folds the header away, and no message is shown for it.
    self->changeTableHeaderApplyingPersonalDoctorAs(error ? nullptr
                                                          : KSUserModel::currentUser()->applyingPersonalDoctor);
  });
}

// A doctor opens the header to one row's height and null closes it to 0. The cell keeps its last
// doctor while closed, which the clipping hides.
void KSHealthDoctorTableViewController::changeTableHeaderApplyingPersonalDoctorAs(
    const std::shared_ptr<KSMedicalDoctorModel>& doctor) {
  const double height = doctor ? tableView()->rowHeight() : 0;
  if (doctor) applyingPersonalDoctorCell()->setDoctorModel(doctor);
  std::weak_ptr<KSHealthDoctorTableViewController> weak = weakAs<KSHealthDoctorTableViewController>();
  // The height is worked out now and carried into the block, so a later change of the doctor does
  // not alter this layout step.
  kit::dispatchMain([weak, height] {
    auto self = weak.lock();
    if (!self) return;
    auto header = self->applyingPersonalDoctorCell();
    header->setFrame({0, 0, KSInterfaceWidth(), height});
    // Set again, so the table lays the header out anew.
    self->tableView()->setTableHeaderView(header);
  });
}

// The argument only decides whether to filter at all; the name sent is read from the model's
// currentFilterForSpecialty. Callers must therefore store a new choice in the model first. Null
// and the empty string, which logout leaves behind, both ask for the whole directory.
void KSHealthDoctorTableViewController::refreshDataForSpecialty(const std::optional<std::string>& specialty) {
  showHUDView();
  auto model = medicalDoctorListModel();
  std::optional<std::vector<std::string>> specialties;
  if (specialty && !specialty->empty())
    specialties = std::vector<std::string>{model->currentFilterForSpecialty.value_or("")};
  std::weak_ptr<KSHealthDoctorTableViewController> weak = weakAs<KSHealthDoctorTableViewController>();
  model->refreshMedicalDoctorsListForSpecialties(
      specialties, [weak](const kit::OptError& error, const std::optional<KSMedicalDoctorModel::DoctorList>& list) {
        auto self = weak.lock();
        if (!self) return;
        if (kit::isStaleReply(error)) {
          // A newer refresh or another member's list is on its way; only the waiting ends.
          kit::ProgressHUD::hideAllHUDsForView(self->hudHost(), true);
          return;
        }
        // On a failure dataSource is left alone, so the doctors already listed stay under the
        // message. A success without a list empties the table.
        if (error) kit::TopBarMessage::showInView(self->view(), 0, error->localizedDescription);
        else self->dataSource = list.value_or(KSMedicalDoctorModel::DoctorList{});
        kit::ProgressHUD::hideAllHUDsForView(self->hudHost(), true);
        kit::dispatchMain([weak] {
          auto self = weak.lock();
          if (!self) return;
          // Runs after success and failure alike, since a pull may have started this request; when
          // none did, there is no spinner to stop.
          if (auto header = kit::RefreshHeader::headerOf(*self->tableView())) header->endRefreshing();
          self->reloadPageData();
        });
      });
}

// The reply's list replaces dataSource and is not appended to it, so it has to hold the earlier
// pages as well as the new one.
void KSHealthDoctorTableViewController::loadMoreData() {
  std::weak_ptr<KSHealthDoctorTableViewController> weak = weakAs<KSHealthDoctorTableViewController>();
  medicalDoctorListModel()->loadMoreAllMedicalDoctorsListWithFinishedBlock(
      [weak](const kit::OptError& error, const std::optional<KSMedicalDoctorModel::DoctorList>& list) {
        auto self = weak.lock();
        if (!self) return;
        // The end of the list and every other failure show nothing.
        if (!error && list) self->dataSource = *list;
        kit::dispatchMain([weak] {
          auto self = weak.lock();
          if (!self) return;
          self->reloadPageData();
          // The footer is released whatever the outcome, or a failed page would leave it spinning.
          if (auto footer = kit::RefreshFooter::footerOf(*self->tableView())) footer->endRefreshing();
        });
      });
}

// --- The specialty filter ---

void KSHealthDoctorTableViewController::addDoctorFilterAsChildViewController() {
  // Called from loadView and again after a logout, when the accessor makes a new filter. It stays
  // hidden until the bar button opens it.
  auto filter = doctorFilterVC();
  addChildViewController(filter);
  filter->view()->setFrame(view()->bounds());
  view()->addSubview(filter->view());
  filter->view()->setHidden(true);
}

void KSHealthDoctorTableViewController::doctorFiterBarButtonAction() {
  auto filter = doctorFilterVC();
  // A second press while the list is open does nothing; it closes by a pick or a touch beside it.
  if (!filter->view()->isHidden()) return;
  auto model = medicalDoctorListModel();
  filter->view()->setFrame(view()->bounds());
  filter->lastPickerSepecialty = model->currentFilterForSpecialty;
  // Must be filled before didMoveToParentViewController below, which takes the list's height and
  // rows from it.
  filter->dataSource = model->cachedDoctorSpecialtiesData;
  filter->view()->setHidden(false);
  // Keeps the doctors still behind the open list; the pick block switches scrolling back on.
  tableView()->setScrollEnabled(false);
  // The parent does not change here. The call is made for its layout work, which fits the list to
  // the specialties just given.
  filter->didMoveToParentViewController(this);

  std::weak_ptr<KSHealthDoctorTableViewController> weak = weakAs<KSHealthDoctorTableViewController>();
  // The controller owns the filter and the filter owns this block, hence the weak capture.
  filter->finishedPickBlock = [weak](const std::optional<std::string>& picked) {
    auto self = weak.lock();
    if (!self) return;
    // "-1": closed without a choice.
    if (!picked || kit::integerOfText(*picked) != -1) {
      // Null means all doctors and brings back the standard title; a specialty becomes the title
      // itself.
      self->titleViewLabel()->setText(picked && !picked->empty() ? *picked : kAllDoctorsTitle);
      // Stored before the refresh, because refreshDataForSpecialty reads the name from the model.
      // In the other order the previous specialty would be sent.
      self->medicalDoctorListModel()->currentFilterForSpecialty = picked;
      self->refreshDataForSpecialty(picked);
    }
    // Outside the condition, so the list also closes when the member touched beside it and no
    // refresh was started.
    kit::dispatchMain([weak] {
      auto self = weak.lock();
      if (!self) return;
      self->doctorFilterVC()->view()->setHidden(true);
      self->tableView()->setScrollEnabled(true);
    });
  };
}

// --- Notifications ---

void KSHealthDoctorTableViewController::reloadDoctorListForUserLogoutNotification() {
  // Only clears what belonged to the member and fetches nothing itself; the next appearance loads
  // again from the emptied caches.
  auto model = medicalDoctorListModel();
  model->cachedDoctorListData.clear();
  model->cachedDoctorSpecialtiesData.clear();
  model->currentFilterForSpecialty = "";
  titleViewLabel()->setText(kAllDoctorsTitle);
  // Tests the field and not the accessor, which would create a filter just to remove it.
  if (doctorFilterVC_) {
    doctorFilterVC_->view()->removeFromSuperview();
    doctorFilterVC_->removeFromParentViewController();
    // Dropping the old filter also drops its specialties and its pick block; the call below puts a
    // fresh hidden one in place.
    doctorFilterVC_.reset();
  }
  addDoctorFilterAsChildViewController();
  KSUserModel::currentUser()->personalDoctor.reset();
  // With both the doctor and the failure text gone, the section header has height 0 at the next
  // reload.
  personalDoctorFailure_.reset();
}

void KSHealthDoctorTableViewController::reloadDoctorListForPersonalDoctorSettingNotification() {
  // The header follows an application or a withdrawal at once, not only when API 36 answers.
  changeTableHeaderApplyingPersonalDoctorAs(KSUserModel::currentUser()->applyingPersonalDoctor);
  // The standing filter is kept, so an application made from a filtered list returns to that same
  // list.
  refreshDataForSpecialty(medicalDoctorListModel()->currentFilterForSpecialty);
}

void KSHealthDoctorTableViewController::didReceiveNewMessageNotification(const kit::Notification& notification) {
  // A notification without a senderId is compared as an empty string.
  const kit::Value* sender = kit::find(notification.userInfo, "senderId");
  const std::string senderId = sender ? kit::stringValue(*sender) : std::string();
  bool matched = false;
  for (const auto& doctor : dataSource) {
    if (doctor && doctor->doctorId == senderId) {
      // Works as a mark and not as a tally: a second message from the same doctor leaves "1". The
      // entry is shared, so a detail screen opened from this row sees the change too.
      doctor->unreadAnswersCount = "1";
      matched = true;
      break;
    }
  }
  // The user model may hold the personal doctor as an object of its own, apart from the row's, so
  // it is marked separately.
  if (auto personal = KSUserModel::currentUser()->personalDoctor; personal && personal->doctorId == senderId)
    personal->unreadAnswersCount = "1";
  if (matched) reloadPageData();
}

// --- Opening a doctor ---

void KSHealthDoctorTableViewController::pushToDoctorDetailViewWithModel(
    const std::shared_ptr<KSMedicalDoctorModel>& doctor) {
  // Hands over the shared doctor and not a copy, so changes made on the detail screen show in the
  // row or header it was opened from.
  auto detail = KSDoctorDetailViewController::initWithDoctorModel(doctor);
  // Set before the push, as the tab bar is hidden as part of that transition.
  detail->setHidesBottomBarWhenPushed(true);
  if (auto nav = navigationController()) nav->pushViewController(detail, true);
}

void KSHealthDoctorTableViewController::personalDoctorCellTapped() {
  // A header that says the doctor could not be loaded has no doctor to open.
  if (!KSUserModel::currentUser()->personalDoctor) return;
  pushToDoctorDetailViewWithModel(KSUserModel::currentUser()->personalDoctor);
}

void KSHealthDoctorTableViewController::applyingPersonalDoctorCellTapped() {
  // The user model can lose the doctor before the header has folded away, because the folding is
  // dispatched, so a tap may still arrive here with nothing to open.
  if (!KSUserModel::currentUser()->applyingPersonalDoctor) return;
  pushToDoctorDetailViewWithModel(KSUserModel::currentUser()->applyingPersonalDoctor);
}

// --- Table ---

long KSHealthDoctorTableViewController::numberOfRowsInSection(kit::TableView&, long) {
  return static_cast<long>(dataSource.size());
}

std::shared_ptr<kit::TableViewCell> KSHealthDoctorTableViewController::cellForRowAtIndexPath(
    kit::TableView& table, const kit::IndexPath& indexPath) {
  auto cell =
      std::dynamic_pointer_cast<KSNormalDoctorCell>(table.dequeueReusableCellWithIdentifier(kNormalCellIndentifier));
  // The identifier is not registered with the table, so the first rows find nothing to reuse and
  // make their own cell. The disclosure arrow is set once and stays through reuse.
  if (!cell) {
    cell = std::make_shared<KSNormalDoctorCell>(kit::TableViewCellStyle::Default, kNormalCellIndentifier);
    cell->setAccessoryType(kit::TableViewCellAccessoryType::DisclosureIndicator);
  }
  // Needed for reused cells too, which still show the doctor of the row they left.
  cell->setDoctorModel(dataSource[static_cast<size_t>(indexPath.row)]);
  return cell;
}

double KSHealthDoctorTableViewController::heightForHeaderInSection(kit::TableView& table, long) {
  // The condition groups as (doctor or failure) ? row height : 0. It must match
  // viewForHeaderInSection, or the table would leave an empty strip or give the header no room.
  return KSUserModel::currentUser()->personalDoctor || personalDoctorFailure_ ? table.rowHeight() : 0;
}

std::shared_ptr<kit::View> KSHealthDoctorTableViewController::viewForHeaderInSection(kit::TableView&, long) {
  auto personal = KSUserModel::currentUser()->personalDoctor;
  // A doctor in hand wins over a failure text. The same cell serves both, so each branch sets its
  // content anew.
  if (personal) {
    personalDoctorCell()->setDoctorModel(personal);
  } else if (personalDoctorFailure_) {
    personalDoctorCell()->showLoadFailure(*personalDoctorFailure_);
  } else {
    return nullptr;
  }
  return personalDoctorCell();
}

void KSHealthDoctorTableViewController::didSelectRowAtIndexPath(kit::TableView& table,
                                                                const kit::IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  // dataSource changes as soon as a reply comes while the table reloads a little later, so a
  // tapped row may lie beyond a list that has just become shorter.
  if (static_cast<size_t>(indexPath.row) < dataSource.size())
    pushToDoctorDetailViewWithModel(dataSource[static_cast<size_t>(indexPath.row)]);
}
