/*
 * Shows the member's latest level for five check items under a header of three entry buttons, and
 * opens the screens behind them. The row dictionaries are what the table draws from: a fetch
 * brings records, a record's advice gives a level, the level goes into a fresh dictionary and the
 * table reloads. Fetches start when the screen is about to appear with a valid user, or when a
 * notification names a listed type. Replies and button actions hold the controller weakly, because
 * they may run after it is gone. Screens are pushed through one helper that hides the tab bar.
 */
#include "measurement/KSHealthCheckHomeViewController.h"

#include "content/KSDoctorDetailViewController.h"
#include "core/KSAppConfiguration.h"
#include "core/KSAppDelegateInterface.h"
#include "core/KSDataHelper.h"
#include "core/KSInnerWebViewBrowserVC.h"
#include "core/KSUserModel.h"
#include "core/KSViewGuidePageControlModel.h"
#include "kit/components/drawer_controller.h"
#include "kit/components/top_bar_message.h"
#include "kit/controllers/bar_button_item.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/nib.h"
#include "kit/foundation/notification_center.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/label.h"
#include "kit/views/window.h"
#include "measurement/KSCheckItemHomeViewController.h"
#include "measurement/KSCheckItemsBaseViewController.h"
#include "records/KSAdviceModel.h"
#include "records/KSReviewHomeCheckResultVC.h"
#include "ui/KSMainScreen.h"
#include "ui/UIView+ViewDraw.h"

namespace {

const kit::Color kGreen = kit::Color::rgba(90 / 255.0, 200 / 255.0, 60 / 255.0);
const kit::Color kTitleGreen = kit::Color::rgba(69 / 255.0, 144 / 255.0, 50 / 255.0);

struct RowSpec {
  const char* title;
  const char* image;
  KSHealthCheckType type;
};
// The order here is the order on screen. The type number ties a row to its records and is searched
// from the top, so it has to stay unique: a second row with the same type would not be found.
constexpr RowSpec kRows[] = {{"血压", "home_bloodPressure", 0},
                             {"血氧", "home_bloodOxygen", 7},
                             {"血糖", "home_bloodGlucose", 6},
                             {"体温", "home_temperature", 2},
                             {"体质", "home_bodyCompistion", 9}};

double screenHeight() { return kit::Screen::mainScreen()->bounds().height(); }

KSHealthCheckType rowType(const KSHealthCheckRow& row) {
  const kit::Value* type = row ? kit::find(*row, kMainCellCheckItemTypeKey) : nullptr;
  // A null row and a missing or non-integer type all give -1, which no entry of the row table
  // uses.
  return type && type->is_number_integer() ? type->get<KSHealthCheckType>() : -1;
}

// An advice counts when it carries a risk word.
bool hasRiskWord(const std::shared_ptr<KSAdviceModel>& advice) {
  return advice && advice->riskLevel && !advice->riskLevel->empty();
}

// A screen some other subsystem registers by name, or a plain titled one
// until it does.
kit::ViewControllerPtr makeRegisteredScreen(const std::string& className, const std::string& title) {
  auto& registry = kit::ClassRegistry::shared();
  kit::ViewControllerPtr screen;
  // A registered object that is no view controller makes the cast null and ends at the plain
  // screen too. The title is given to that plain screen alone; a registered one keeps its own.
  if (registry.hasClass(className)) screen = std::dynamic_pointer_cast<kit::ViewController>(registry.make(className));
  if (!screen) {
    screen = std::make_shared<kit::ViewController>();
    screen->setTitle(title);
  }
  return screen;
}

}  // namespace

KSHealthCheckHomeViewController::~KSHealthCheckHomeViewController() {
  // The observer was added under this pointer, so the same pointer takes it out before the address
  // can be used again.
  kit::NotificationCenter::defaultCenter()->removeObserver(this);
}

void KSHealthCheckHomeViewController::registerProperties() {
  static std::once_flag once;
  // The registry is shared by the whole process while this function may be called repeatedly; the
  // flag lets the handler in once.
  std::call_once(once, [] {
    kit::ClassRegistry::shared().registerProperties(
        [](kit::Object& object, const std::string& key, const kit::Value& value, kit::NibContext&) {
          auto* home = dynamic_cast<KSHealthCheckHomeViewController*>(&object);
          if (!home) return false;
          // A key counts as handled only with the right kind of value: a number for this one falls
          // through to the final false and changes nothing.
          if (key == "shouldStartCheckGuide" && value.is_boolean()) {
            home->setShouldStartCheckGuide(value.get<bool>());
            return true;
          }
          // Null is the one value taken here. It drops the fetcher along with its records, so the
          // next call of the getter makes an empty one and the next appearance of a valid user
          // asks for every row again.
          if (key == "lasetestDataFetcher" && value.is_null()) {
            home->setLasetestDataFetcher(nullptr);
            return true;
          }
          return false;
        });
  });
}

// --- Made on first use ---

std::vector<KSHealthCheckRow>& KSHealthCheckHomeViewController::tableViewDataSources() {
  // The list is filled once and keeps its size afterwards: level updates replace single entries
  // through the returned reference. Until a record says otherwise, each row carries the unassessed
  // level.
  if (tableViewDataSources_.empty()) {
    for (const auto& spec : kRows)
      tableViewDataSources_.push_back(
          std::make_shared<const kit::Value>(kit::Value::object({{kMainCellButtonTitleKey, spec.title},
                                                                 {kMainCellButtonBKImageKey, spec.image},
                                                                 {kMainCellProgressValueKey, kUnassessedLevel},
                                                                 {kMainCellCheckItemTypeKey, spec.type}})));
  }
  return tableViewDataSources_;
}

const std::shared_ptr<kit::TableView>& KSHealthCheckHomeViewController::mainTableView() {
  // On a screen 568 points high the table gets 568 - 20 - 44 - 49 = 455.
  if (!mainTableView_) {
    // Between the status and navigation bars above and the tab bar below.
    auto table = std::make_shared<kit::TableView>(kit::Rect(0, 0, KSMainScreen::width(), screenHeight() - 20 - 44 - 49),
                                                  kit::TableViewStyle::Plain);
    table->setSeparatorInset({0, 52, 0, 0});
    table->setRowHeight(50);
    // The cell method dequeues under this identifier and casts to this class, so the two have to
    // change together.
    table->registerClass<KSHealthCheckHomeTableViewCell>(kCellReuseIdentifier);
    // Kept before it asks its data source anything.
    mainTableView_ = table;
    // shared_from_this needs a controller already owned by a shared pointer, so this getter must
    // not be reached from the constructor.
    table->setDelegate(std::dynamic_pointer_cast<kit::TableViewDelegate>(shared_from_this()));
    table->setDataSource(std::dynamic_pointer_cast<kit::TableViewDataSource>(shared_from_this()));
  }
  return mainTableView_;
}

const kit::ViewPtr& KSHealthCheckHomeViewController::headerView() {
  if (!headerView_) {
    const double width = KSMainScreen::width();
    auto header = std::make_shared<kit::View>(kit::Rect(0, 0, width, 75));
    header->setBackgroundColor(kit::Color::whiteColor());
    auto reference = kit::Image::imageNamed("header_healthCheck_btn_n");
    // The first image's width places all three columns. With a width of 320 and an image of 60 the
    // buttons start at 30, (320 - 60) / 2 = 130 and 320 - 30 - 60 = 230. A missing image counts as
    // 0 wide.
    const double w = reference ? reference->size().width : 0;
    struct ButtonSpec {
      const char* title;
      void (KSHealthCheckHomeViewController::*action)();
      const char* image;
      double x;
      double lowered;
    };
    const ButtonSpec buttons[] = {
        {"健康体检   ", &KSHealthCheckHomeViewController::gotoHealthCheck, "header_healthCheck_btn_n", 30, 0},
        {"健康管理", &KSHealthCheckHomeViewController::gotoIntervenePlan, "header_userPlan_btn_n", (width - w) / 2, 4},
        {"私人医生", &KSHealthCheckHomeViewController::gotoPersonalDoctor, "header_personalDoctor_btn_n",
         width - 30 - w, 6},
    };
    // The controller owns the header and the header its buttons; a strong pointer in the actions
    // would close the circle and keep them all alive.
    std::weak_ptr<KSHealthCheckHomeViewController> weak = weakAs<KSHealthCheckHomeViewController>();
    for (const auto& spec : buttons) {
      auto action = [weak, method = spec.action](kit::Control&) {
        if (auto self = weak.lock()) ((*self).*method)();
      };
      const double lowered = spec.lowered;
      auto button = UIViewViewDraw::buttonWithOriginNoramlImageName(
          {spec.x, 16}, weak, spec.title, action, spec.image, "", "", [lowered](const std::shared_ptr<kit::Button>& b) {
            // The font comes first because its line height is read further down to place the
            // image.
            b->titleLabel()->setFont(kit::Font::systemFontOfSize(12));
            b->setTitleColor(kTitleGreen);
            kit::Rect f = b->frame();
            // Five points on each side and eight above and below enlarge the button around its old
            // centre; only then is it lowered. The second button, for example, goes from y 16 to
            // 16 - 8 + 4 = 12.
            f.origin.x -= 5;
            f.origin.y -= 8;
            f.size.width += 10;
            f.size.height += 16;
            f.origin.y += lowered;
            b->setFrame(f);
            // The title under the image.
            const kit::Size image = b->currentImage() ? b->currentImage()->size() : kit::Size{};
            const double titleHeight = b->titleLabel()->font().lineHeight();
            b->setTitleEdgeInsets({0, -image.width, -image.height - 5, 0});
            b->setImageEdgeInsets({-titleHeight, 4, 0, 0});
            b->setContentEdgeInsets({3, 0, 0, -2});
          });
      header->addSubview(button);
    }
    headerView_ = header;
  }
  return headerView_;
}

const kit::ViewPtr& KSHealthCheckHomeViewController::sectionHeaderView() {
  if (!sectionHeaderView_) {
    // Asking for the table's width builds the table if it does not exist yet.
    auto section = std::make_shared<kit::View>(kit::Rect(0, 0, mainTableView()->bounds().width(), 30));
    section->setBackgroundColor(kit::Color::rgba(234 / 255.0, 230 / 255.0, 218 / 255.0));
    auto title = std::make_shared<kit::Label>();
    title->setText("最近一次体检");
    title->setFont(kit::Font::systemFontOfSize(16));
    title->setTextColor(kit::Color::blackColor());
    // Sizing has to follow text and font, since the legend below is placed from the resulting
    // width.
    title->sizeToFit();
    kit::Rect f = title->frame();
    f.origin.x += 10;
    f.origin.y = (30 - f.height()) / 2;
    title->setFrame(f);
    section->addSubview(title);
    struct Legend {
      const char* text;
      kit::Color colour;
    };
    // These are the colours the cell picks for its bar: green up to 33, brown up to 65, red up to
    // 100. A change in one place needs the same change in the other. Grey, used below 10, has no
    // entry.
    const Legend legends[] = {{"正常", kGreen}, {"警告", kit::Color::brownColor()}, {"危险", kit::Color::redColor()}};
    // A title 96 points wide spans 10 to 106, so the three labels start at 111, 171 and 231.
    double x = f.maxX() + 5;
    for (const auto& legend : legends) {
      auto label = std::make_shared<kit::Label>(kit::Rect(x, 0, 60, 30));
      label->setText(legend.text);
      label->setBackgroundColor(legend.colour);
      label->setFont(kit::Font::boldSystemFontOfSize(16));
      label->setTextColor(kit::Color::whiteColor());
      label->setTextAlignment(kit::TextAlignment::Center);
      section->addSubview(label);
      x += 60;
    }
    sectionHeaderView_ = section;
  }
  return sectionHeaderView_;
}

const std::shared_ptr<KSHealthLastestDataModel>& KSHealthCheckHomeViewController::lasetestDataFetcher() {
  // Merely asking creates the fetcher. Code that wants to know whether there is one has to look at
  // the field itself, as the guide does.
  if (!lasetestDataFetcher_) lasetestDataFetcher_ = std::make_shared<KSHealthLastestDataModel>();
  return lasetestDataFetcher_;
}

// --- Lifecycle ---

void KSHealthCheckHomeViewController::loadView() {
  // The base goes first, because the steps below draw on its view and add the table to it.
  KSEdgePanAbleViewController::loadView();
  std::weak_ptr<KSHealthCheckHomeViewController> weak = weakAs<KSHealthCheckHomeViewController>();
  auto drawer = kit::BarButtonItem::itemWithImage(kit::Image::imageNamed("navigation_bar_drawer_btn_n"),
                                                  kit::BarButtonItemStyle::Plain, [weak](kit::BarButtonItem&) {
                                                    if (auto self = weak.lock()) self->drawerButtonDidAction();
                                                  });
  auto shop = kit::BarButtonItem::itemWithImage(kit::Image::imageNamed("navigation_bar_shoppingCart_btn_n"),
                                                kit::BarButtonItemStyle::Plain, [weak](kit::BarButtonItem&) {
                                                  if (auto self = weak.lock()) self->shopCartButtonDidAction();
                                                });
  navigationItem()->setLeftBarButtonItem(drawer);
  navigationItem()->setRightBarButtonItem(shop);
  setTitle("健康服务");
  UIViewViewDraw::drawCommonBackGroundColor(*view());
  view()->addSubview(mainTableView());
  mainTableView()->setTableHeaderView(headerView());
}

void KSHealthCheckHomeViewController::viewDidLoad() { KSEdgePanAbleViewController::viewDidLoad(); }

void KSHealthCheckHomeViewController::viewWillAppear(bool animated) {
  KSEdgePanAbleViewController::viewWillAppear(animated);
  // Without a valid user nothing is fetched or reloaded here, and the rows keep the levels they
  // have.
  if (KSUserModel::isCurrentUserValid()) {
    if (!lasetestDataFetcher()->modelsArray().empty()) {
      // With records at hand only the types still lacking a risk word are asked for again, and the
      // reload shows the known levels without waiting for the reply.
      if (!checkIfAllHealthTypesFetchedSucceed()) reloadLastestHealthDataForTheFailedTypes();
      mainTableView()->reloadData();
    } else {
      updateLastestHealthCheckDataForAllTypes();
    }
  }
  // Appearing happens many times, observing starts once. It lasts until the destructor rather than
  // until the screen disappears, so records saved on a screen pushed over this one still update
  // the rows.
  if (!observing_) {
    observing_ = true;
    std::weak_ptr<KSHealthCheckHomeViewController> weak = weakAs<KSHealthCheckHomeViewController>();
    kit::NotificationCenter::defaultCenter()->addObserver(
        this, kLasetestHealthCheckDataUpdateNotification, nullptr, [weak](const kit::Notification& notification) {
          if (auto self = weak.lock()) self->didUpdateLasetestHealthCheckDataNotification(notification.userInfo);
        });
  }
}

void KSHealthCheckHomeViewController::viewDidAppear(bool animated) {
  KSEdgePanAbleViewController::viewDidAppear(animated);
  // The flag is not cleared here, so each appearance offers the guide again for as long as it is
  // set.
  if (shouldStartCheckGuide_) startCheckGuide();
}

void KSHealthCheckHomeViewController::setShouldStartCheckGuide(bool should) {
  // Worked out before the flag is overwritten, as it needs the old value: only a change from false
  // to true on a visible screen offers the guide from here. Otherwise the next appearance does it.
  const bool offerNow = should && !shouldStartCheckGuide_ && isVisible();
  shouldStartCheckGuide_ = should;
  if (!offerNow) return;
  // A turn later: what start-up does next (the starter pages) may cover the
  // home, and then its coming back offers the guide.
  kit::dispatchMain([weak = weakAs<KSHealthCheckHomeViewController>()] {
    auto self = weak.lock();
    // Flag and visibility are read again because both may have changed during the turn.
    if (self && self->shouldStartCheckGuide_ && self->isVisible()) self->startCheckGuide();
  });
}

void KSHealthCheckHomeViewController::startCheckGuide() {
  // Looks at the field, since the getter would create a fetcher and make the test pointless. With
  // none there, levels still in the rows come from an earlier one and are put back to unassessed.
  if (!lasetestDataFetcher_)
    for (size_t row = 0; row < tableViewDataSources().size(); ++row) setLevelOfRow(row, kUnassessedLevel);
  mainTableView()->reloadData();
  KSDataHelper::sharedInstance()->guideControlModel()->showGuidePageForClass("KSHealthCheckHomeViewController",
                                                                             [](bool) {});
}

// --- Levels ---

void KSHealthCheckHomeViewController::updateLastestHealthCheckDataForAllTypes() {
  std::vector<KSHealthCheckType> types;
  // The types are read off the rows, so a new entry in the row table is fetched without a change
  // here.
  for (const auto& row : tableViewDataSources()) types.push_back(rowType(row));
  updateLastestHealthCheckDataWithTypesArray(types);
}

void KSHealthCheckHomeViewController::updateLastestHealthCheckDataWithTypesArray(
    const std::vector<KSHealthCheckType>& types) {
  // The one place where a fetch starts; full, partial and single-type updates differ only in the
  // list they pass.
  std::weak_ptr<KSHealthCheckHomeViewController> weak = weakAs<KSHealthCheckHomeViewController>();
  // Levels of a dropped fetcher or of another member's session are not ours.
  std::weak_ptr<KSHealthLastestDataModel> fetcher = lasetestDataFetcher();
  lasetestDataFetcher()->startFetchLastestHealthDataForType(
      types, [weak, types, fetcher, session = KSUserModel::currentSession()](
                 const kit::OptError&, const KSHealthLastestDataModel::ModelsArray& models) {
        auto self = weak.lock();
        // A reply is ignored once another fetcher has taken the place of the one that was asked.
        if (!self || !session || self->lasetestDataFetcher_ != fetcher.lock()) return;
        for (const auto& record : models) {
          // The models may include types this call did not ask for. Those are passed over, so a
          // partial fetch leaves the other rows and their bars alone.
          if (!record || !isTargetTypesArray(types, record->currentType())) continue;
          const long row = self->getIndexOfTableViewDataSourcesForType(record->currentType());
          if (row < 0) continue;
          // The level is stored before the reload, so the cell is handed the new dictionary and
          // springs. Cells handed the dictionary they already hold stay still.
          self->setLevelOfRow(static_cast<size_t>(row), levelOfRecord(*record));
          self->mainTableView()->reloadData();
        }
      });
}

long KSHealthCheckHomeViewController::levelOfRecord(const KSHealthDataModel& record) {
  // Advice without a risk word is no assessment, whatever its number says.
  if (!hasRiskWord(record.adviceModel)) return kUnassessedLevel;
  // A risk number of 2 becomes level 50, which the cell draws as a brown bar of half length.
  return targetNumberFromLevelDescription(record.adviceModel->riskNumerical());
}

bool KSHealthCheckHomeViewController::checkIfAllHealthTypesFetchedSucceed() {
  // An empty list passes as complete, so the caller checks for emptiness first and fetches
  // everything in that case. A null record counts as failed.
  for (const auto& record : lasetestDataFetcher()->modelsArray())
    if (!record || !hasRiskWord(record->adviceModel)) return false;
  return true;
}

void KSHealthCheckHomeViewController::reloadLastestHealthDataForTheFailedTypes() {
  std::vector<KSHealthCheckType> failed;
  // A null record has no type to ask for and is left out.
  for (const auto& record : lasetestDataFetcher()->modelsArray())
    if (record && !hasRiskWord(record->adviceModel)) failed.push_back(record->currentType());
  updateLastestHealthCheckDataWithTypesArray(failed);
}

long KSHealthCheckHomeViewController::getIndexOfTableViewDataSourcesForType(KSHealthCheckType type) {
  const auto& rows = tableViewDataSources();
  // Types without a row give -1. Callers have to test for that before turning the result into an
  // unsigned index.
  for (size_t i = 0; i < rows.size(); ++i)
    if (rowType(rows[i]) == type) return static_cast<long>(i);
  return -1;
}

long KSHealthCheckHomeViewController::targetNumberFromLevelDescription(int64_t riskNumber) {
  // Each level falls inside one of the cell's colour ranges: 15 is green, 50 brown, 85 and 100
  // red. A number not listed gives -1, which is below 10 and therefore grey.
  switch (riskNumber) {
    case 0: return kUnassessedLevel;
    case 1: return 15;
    case 2: return 50;
    case 3: return 85;
    case 4: return 100;  // the highest risk is a full red bar
    default: return -1;
  }
}

bool KSHealthCheckHomeViewController::isTargetTypesArray(const std::vector<KSHealthCheckType>& types,
                                                         KSHealthCheckType type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

void KSHealthCheckHomeViewController::didUpdateLasetestHealthCheckDataNotification(const kit::Value& userInfo) {
  const kit::Value* type = kit::find(userInfo, "type");
  if (!type || !type->is_number_integer()) return;
  const KSHealthCheckType t = type->get<KSHealthCheckType>();
  // Types measured elsewhere but not listed on this screen end here without a fetch.
  if (getIndexOfTableViewDataSourcesForType(t) < 0) return;
  // One type is enough once the fetcher holds a record for each row. With five rows and five
  // models only the named type is fetched; with three models the whole list is asked for, which
  // also fills the gaps.
  if (lasetestDataFetcher()->modelsArray().size() == tableViewDataSources().size())
    updateLastestHealthCheckDataWithTypesArray({t});
  else updateLastestHealthCheckDataForAllTypes();
}

void KSHealthCheckHomeViewController::setLevelOfRow(size_t row, long level) {
  auto& rows = tableViewDataSources();
  if (row >= rows.size()) return;
  // The dictionary is shared with the cell showing it and is const, so a copy is changed and put
  // in its place. The new pointer is also what tells the cell that something changed: edited in
  // place, a step from 15 to 50 would leave the bar where it was.
  kit::Value copy = rows[row] ? *rows[row] : kit::Value::object();
  copy[kMainCellProgressValueKey] = level;
  rows[row] = std::make_shared<const kit::Value>(std::move(copy));
}

// --- Actions ---

void KSHealthCheckHomeViewController::pushHidingTabBar(const kit::ViewControllerPtr& screen) {
  auto nav = navigationController();
  // Without a screen or a navigation controller the tap has no effect.
  if (!screen || !nav) return;
  // Set before the push, because the navigation controller takes it into account while pushing.
  screen->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(screen, true);
}

void KSHealthCheckHomeViewController::whenSignedIn(std::function<void(KSHealthCheckHomeViewController&)> action) {
  std::weak_ptr<KSHealthCheckHomeViewController> weak = weakAs<KSHealthCheckHomeViewController>();
  // The answer may come long after the tap. The action runs only when authorised and while the
  // controller still exists, and the locked pointer keeps it alive until the action returns.
  KSUserModel::currentUser()->operationAuthorizeWithFinishBlock(
      [weak, action](bool authorized) {
        if (!authorized) return;
        if (auto self = weak.lock()) action(*self);
      },
      false);
}

void KSHealthCheckHomeViewController::cellDidSelectedAtIndexPath(const kit::IndexPath& indexPath) {
  const auto& rows = tableViewDataSources();
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= rows.size()) return;
  // The type is taken now and captured by value, because a level update may replace the row's
  // dictionary before sign-in has finished.
  const KSHealthCheckType type = rowType(rows[static_cast<size_t>(indexPath.row)]);
  whenSignedIn([type](KSHealthCheckHomeViewController& self) {
    self.pushHidingTabBar(KSReviewHomeCheckResultVC::initWithItemReviewType(type));
  });
}

void KSHealthCheckHomeViewController::drawerButtonDidAction() {
  whenSignedIn([](KSHealthCheckHomeViewController&) {
    auto delegate = KSAppDelegateInterface::sharedDelegate();
    // If the delegate or its drawer is absent, nothing opens.
    if (auto drawer = delegate ? delegate->drawerController() : nullptr)
      drawer->toggleDrawerSide(kit::DrawerSide::Left, true);
  });
}

void KSHealthCheckHomeViewController::shopCartButtonDidAction() {
  // The shop opens without asking for sign-in, unlike the rows, the drawer and the other two
  // header destinations, health management and the doctor.
  auto browser = KSInnerWebViewBrowserVC::initWithURL(kit::URL::withString(KSAppConfiguration::shopPageAddress()));
  browser->setShouldShowNavActionButton(false);
  browser->setTitle(kShopTitle);
  pushHidingTabBar(browser);
}

void KSHealthCheckHomeViewController::gotoHealthCheck() {
  pushHidingTabBar(KSCheckItemHomeViewController::initWithDefaultCheckType());
}

void KSHealthCheckHomeViewController::gotoIntervenePlan() {
  whenSignedIn([](KSHealthCheckHomeViewController& self) {
    // The screen is looked up by name at each tap, so one registered later replaces the plain one
    // from then on.
    self.pushHidingTabBar(makeRegisteredScreen("KSHealthManagementHomeViewController", "健康管理"));
  });
}

void KSHealthCheckHomeViewController::gotoPersonalDoctor() {
  whenSignedIn([](KSHealthCheckHomeViewController& self) {
    // The reference passed in is good only during this call, while the doctor arrives later; the
    // reply therefore gets its own weak pointer.
    std::weak_ptr<KSHealthCheckHomeViewController> weak = self.weakAs<KSHealthCheckHomeViewController>();
    KSUserModel::currentUser()->fetchPersonalDoctorWithFinishedBlock([weak](const kit::OptError& error) {
      auto self = weak.lock();
      // Asked for a member who has signed out since: neither the message nor the doctor is theirs.
      if (!self || kit::isStaleReply(error)) return;
      if (error) {
        // Having no doctor is reported as an error with this reason and gets the screen's own
        // text; other errors show their own description.
        const std::string text =
            error->failureReason == "noRecord" ? std::string(kNoPersonalDoctorTips) : error->localizedDescription;
        kit::TopBarMessage::showInView(self->view(), 0, text);
        return;
      }
      // The push waits for the next turn of the main loop, and the doctor is read from the current
      // user at that moment. The controller is locked anew because it may have gone in between.
      kit::dispatchMain([weak] {
        if (auto self = weak.lock())
          self->pushHidingTabBar(
              KSDoctorDetailViewController::initWithDoctorModel(KSUserModel::currentUser()->personalDoctor));
      });
    });
  });
}

// --- Table ---

long KSHealthCheckHomeViewController::numberOfSectionsInTableView(kit::TableView&) { return 1; }

long KSHealthCheckHomeViewController::numberOfRowsInSection(kit::TableView&, long) {
  return static_cast<long>(tableViewDataSources().size());
}

std::shared_ptr<kit::TableViewCell> KSHealthCheckHomeViewController::cellForRowAtIndexPath(
    kit::TableView& table, const kit::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<KSHealthCheckHomeTableViewCell>(
      table.dequeueReusableCellWithIdentifier(kCellReuseIdentifier, indexPath));
  // The cast gives null when the dequeued cell is of another class, so nothing below touches a
  // wrong type.
  if (!cell) return nullptr;
  cell->setSelectionStyle(kit::TableViewCellSelectionStyle::None);
  cell->setAccessoryType(kit::TableViewCellAccessoryType::DisclosureIndicator);
  const auto& rows = tableViewDataSources();
  // A path outside the rows leaves the cell as it was dequeued. For a valid one the cell compares
  // pointers, so a plain reload does not restart bars whose row is unchanged.
  if (indexPath.row >= 0 && static_cast<size_t>(indexPath.row) < rows.size())
    cell->setCellAttributte(rows[static_cast<size_t>(indexPath.row)]);
  return cell;
}

double KSHealthCheckHomeViewController::heightForHeaderInSection(kit::TableView&, long) {
  // The height is read from the view itself, so it is built here if need be and the two cannot
  // drift apart. One cached view is enough because the table has a single section.
  return sectionHeaderView()->frame().height();
}

double KSHealthCheckHomeViewController::heightForFooterInSection(kit::TableView&, long) { return 0.1; }

kit::ViewPtr KSHealthCheckHomeViewController::viewForHeaderInSection(kit::TableView&, long) {
  return sectionHeaderView();
}

void KSHealthCheckHomeViewController::willDisplayCell(kit::TableView&, kit::TableViewCell& cell,
                                                      const kit::IndexPath&) {
  cell.setBackgroundView(nullptr);
  cell.setBackgroundColor(kit::Color::clearColor());
  cell.textLabel()->setFont(kit::Font::systemFontOfSize(16));
  auto image = cell.imageView();
  kit::Rect f = image->frame();
  f.origin.x -= 15;
  f.origin.y -= 15;
  image->setFrame(f);
}

void KSHealthCheckHomeViewController::didSelectRowAtIndexPath(kit::TableView&, const kit::IndexPath& indexPath) {
  cellDidSelectedAtIndexPath(indexPath);
}
