/*
 * Lets the member pick one phone number from the address book, grouped by the first letter of the
 * name and searchable. The first appearance starts a worker that obtains access, builds the
 * sections and stores them on the main queue, after which the table reloads. The section map and
 * its key list are replaced together, and section numbers index the key list. The main table and
 * the search results share the same data-source methods and are told apart by their tags alone. A
 * tap passes the number to the handler and then leaves the screen.
 */
#include "reminders/KSPickContactPhoneTableViewController.h"

#include <unicode/unistr.h>

#include <future>

#include "kit/components/progress_hud.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/devices/contacts/address_book.h"
#include "kit/runtime/dispatch.h"
#include "kit/runtime/run_loop.h"
#include "kit/runtime/thread_check.h"
#include "kit/views/label.h"
#include "reminders/PinyinLetter.h"
#include "ui/SimplifyAlertView.h"

namespace {

constexpr const char* kCellReuseKey = "Cell";
// Stands in for an empty name in the stored contact itself, so a search for it finds these rows
// too.
constexpr const char* kNoName = "无名氏";
constexpr const char* kEmptyBookTip = "暂无联系人";

// The first UTF-16 unit of a text (0 for an empty one).
char16_t firstUTF16Unit(const std::string& text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  return u.length() ? static_cast<char16_t>(u.charAt(0)) : 0;
}

// Only the plain dash and the plain space go: "555-01 23" becomes "5550123", while "+" and
// brackets stay.
std::string withoutDashesAndSpaces(std::string number) {
  std::erase(number, '-');
  std::erase(number, ' ');
  return number;
}

// Case folding on both sides makes "LI" match "Oliver". An empty part matches nothing, because
// ICU's indexOf returns -1 for it.
bool containsIgnoringCase(const std::string& text, const std::string& part) {
  icu::UnicodeString t = icu::UnicodeString::fromUTF8(text), p = icu::UnicodeString::fromUTF8(part);
  t.foldCase();
  p.foldCase();
  return t.indexOf(p) >= 0;
}

}  // namespace

// A field that isn't set is left out, not written as an empty string, so the description shows
// which fields exist.
kit::Value ContactModel::convertToDictionary() const {
  kit::Value d = kit::Value::object();
  if (contactName) d["contactName"] = *contactName;
  if (phoneNumber) d["phoneNumber"] = *phoneNumber;
  if (nameIndex) d["nameIndex"] = *nameIndex;
  return d;
}

std::string ContactModel::description() const { return convertToDictionary().dump(); }

KSPickContactPhoneTableViewController::KSPickContactPhoneTableViewController(kit::TableViewStyle style)
    : kit::TableViewController(style) {}

const kit::SearchBarPtr& KSPickContactPhoneTableViewController::contactSearchBar() {
  if (!contactSearchBar_) {
    contactSearchBar_ = std::make_shared<kit::SearchBar>(kit::Rect{0, 0, tableView()->bounds().width(), 44});
    contactSearchBar_->setDelegate(weakAs<KSPickContactPhoneTableViewController>());
    contactSearchBar_->setPlaceholder("搜索");
  }
  return contactSearchBar_;
}

const kit::SearchDisplayControllerPtr& KSPickContactPhoneTableViewController::searchResultDisplayVC() {
  if (!searchResultDisplayVC_) {
    auto self = sharedAs<KSPickContactPhoneTableViewController>();
    searchResultDisplayVC_ = kit::SearchDisplayController::make(contactSearchBar(), self);
    searchResultDisplayVC_->setDelegate(weakAs<KSPickContactPhoneTableViewController>());
    searchResultDisplayVC_->setSearchResultsDataSource(weakAs<KSPickContactPhoneTableViewController>());
    searchResultDisplayVC_->setSearchResultsDelegate(weakAs<KSPickContactPhoneTableViewController>());
    searchResultDisplayVC_->searchResultsTableView()->setTag(kResultsTableTag);
  }
  return searchResultDisplayVC_;
}

void KSPickContactPhoneTableViewController::loadView() {
  kit::TableViewController::loadView();
  tableView()->setTag(kMainTableTag);
  tableView()->setTableHeaderView(contactSearchBar());
  // Called for its effect: it builds the search controller and tags the results table before any
  // search begins.
  searchResultDisplayVC();
}

void KSPickContactPhoneTableViewController::viewDidLoad() {
  kit::TableViewController::viewDidLoad();
  setTitle("通讯录");
  // The bars are opaque: the table starts below the navigation bar.
  setEdgesForExtendedLayout(kit::RectEdgeNone);
}

void KSPickContactPhoneTableViewController::viewWillAppear(bool animated) {
  kit::TableViewController::viewWillAppear(animated);
  // One load per picker: none while one runs, none after one ended.
  if (isAlreadyLoadedContactList_ || loadStarted_) return;
  // Set on the main thread before the worker starts, so a second appearance during the load
  // returns early. The other flag is set only once the result is on screen.
  loadStarted_ = true;
  kit::ProgressHUD::showHUDAddedTo(view(), true, true);
  auto self = sharedAs<KSPickContactPhoneTableViewController>();
  kit::ThreadPool::global().execute([self]() mutable {
    KS_ASSERT_OFF_MAIN_QUEUE();
    // A plain pointer is needed because the closure below moves self away while this call is still
    // running. Capturing self by reference works only because the completion is called before
    // initContactListWithCompletedBlock returns.
    auto* screen = self.get();
    screen->initContactListWithCompletedBlock([&self] {
      // The reference goes back with the result: were it the last one, the
      // screen would otherwise end on this thread.
      kit::dispatchMain([self = std::move(self)] {
        self->tableView()->reloadData();
        self->tellWhenTheBookIsEmpty();
        self->isAlreadyLoadedContactList_ = true;
        kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
      });
    });
  });
}

void KSPickContactPhoneTableViewController::tellWhenTheBookIsEmpty() {
  // This also holds when access was refused or when no person in the book has a number, since all
  // of these leave the map empty.
  if (!allContactsDict_.empty()) return;
  // Under the search bar, where the rows would be: a blank page says nothing.
  auto tip = std::make_shared<kit::Label>(kit::Rect{0, 0, tableView()->bounds().width(), 60});
  tip->setText(kEmptyBookTip);
  tip->setTextAlignment(kit::TextAlignment::Center);
  tip->setTextColor(kit::Color::grayColor());
  tip->setFont(kit::Font::systemFontOfSize(16));
  tableView()->setTableFooterView(tip);
}

// May be called from the worker or the main thread, so the pop is always sent to the main queue.
void KSPickContactPhoneTableViewController::goBack() {
  std::weak_ptr<KSPickContactPhoneTableViewController> weak = weakAs<KSPickContactPhoneTableViewController>();
  kit::dispatchMain([weak] {
    auto self = weak.lock();
    if (!self) return;
    // Pops only while this picker is on top; otherwise the pop would take away whichever screen
    // had replaced it.
    if (auto nav = self->navigationController(); nav && nav->topViewController() == self)
      nav->popViewControllerAnimated(true);
  });
}

// Returns whether the book may be read. It can block for as long as the member takes to answer the
// system's question, so it belongs on a worker thread; on the main thread the wait would freeze
// the interface.
bool KSPickContactPhoneTableViewController::fetchValidAddressBook() {
  using Status = kit::ContactsAuthorizationStatus;
  switch (kit::AddressBook::authorizationStatus()) {
    case Status::NotDetermined: {
      // Shared by the waiting thread and the callback: the wait can end while set_value is still
      // returning, so the callback needs its own hold on the promise.
      auto answer = std::make_shared<std::promise<bool>>();
      kit::AddressBook::requestAccess([answer](bool granted, const kit::OptError&) { answer->set_value(granted); });
      if (answer->get_future().get()) return true;
      goBack();
      return false;
    }
    case Status::Restricted:
    case Status::Denied: {
      const std::string message =
          kit::AddressBook::authorizationStatus() == Status::Restricted
              ? "可能是由于当前设备受家长控制或其他原因Kestova健康不能获取到通讯录\n若要继续，请联系设备管理员。"
              : "您已拒绝Kestova健康使用通讯录\n若要继续，请在设置->隐私->通讯录中允许Kestova健康使用。";
      std::weak_ptr<KSPickContactPhoneTableViewController> weak = weakAs<KSPickContactPhoneTableViewController>();
      // The alert is only queued here and false is returned without waiting for the tap. The load
      // therefore ends with an empty list behind the alert, and the button at index 0 leads back.
      kit::dispatchMain([weak, message] {
        SimplifyAlertView::alertWithTitle(
            "访问出错", message,
            [weak](long index) {
              if (auto self = weak.lock(); self && index == 0) self->goBack();
            },
            std::optional<std::string>("确认"), std::vector<kit::Value>{});
      });
      return false;
    }
    case Status::Authorized: return true;
  }
  return false;
}

// Builds the sections on the calling thread, stores them on the main queue and calls completed on
// the calling thread. Without access it still stores an empty result and still calls completed, so
// the caller can always remove its progress display.
void KSPickContactPhoneTableViewController::initContactListWithCompletedBlock(std::function<void()> completed) {
  // The worker's own sections, handed over whole on the main queue.
  auto sections = std::make_shared<Sections>();
  if (fetchValidAddressBook()) {
    for (const auto& person : kit::AddressBook::allPeople()) {
      std::string name = person.compositeName.value_or("");
      std::string key;
      if (name.empty()) {
        name = kNoName;
        key = "#";
      } else {
        // Only the first UTF-16 unit of the name decides the section, so the key is a single
        // character.
        key = std::string(1, PinyinLetter::pinyinFirstLetterd(firstUTF16Unit(name), true));
      }
      // One row per number: a person with two numbers appears twice under the same name, and one
      // with none doesn't appear. As the section is created inside this loop, a letter whose
      // people all lack numbers gets no section.
      for (const auto& number : person.phoneNumbers) {
        auto contact = std::make_shared<ContactModel>();
        contact->contactName = name;
        contact->phoneNumber = withoutDashesAndSpaces(number);
        contact->nameIndex = key;
        (*sections)[key].push_back(std::move(contact));
      }
    }
  }
  std::weak_ptr<KSPickContactPhoneTableViewController> weak = weakAs<KSPickContactPhoneTableViewController>();
  // The tables read these members on the main thread, so they are replaced there, both in one
  // step. A reload between the two would otherwise pair old keys with new rows.
  auto store = [weak, sections] {
    KS_ASSERT_MAIN_QUEUE();
    auto self = weak.lock();
    if (!self) return;
    std::vector<std::string> keys;
    // The keys are copied before the map is moved, since its content can't be relied on
    // afterwards.
    for (const auto& entry : *sections) keys.push_back(entry.first);  // the map's order: "#" before "A"
    self->allContactsDict_ = std::move(*sections);
    self->allContactsDictAllKey_ = std::move(keys);
  };
  // On the main thread the store runs directly; queueing it there and then waiting would block the
  // very queue that has to run it.
  if (kit::RunLoop::main().isCurrentThread()) {
    store();
  } else {
    auto done = std::make_shared<std::promise<void>>();
    kit::dispatchMain([store, done] {
      store();
      done->set_value();
    });
    // Waiting here guarantees that the lists are in place before completed runs. The promise is
    // fulfilled even when the screen has gone and the store did nothing.
    done->get_future().wait();
  }
  // Must stay the last step and touch no member afterwards: the completion may give up the last
  // reference, and the screen can then end on the main thread before this returns.
  if (completed) completed();
}

// Returns the upper-case text only if it equals a section key: "b" gives "B" when that section
// exists, "bo" gives nothing. Before the load has stored its keys the answer is always nothing.
std::optional<std::string> KSPickContactPhoneTableViewController::isEnglishChar(const std::string& text) const {
  std::string up = text;
  for (auto& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!allContactsDictAllKey_) return std::nullopt;
  for (const auto& key : *allContactsDictAllKey_)
    if (key == up) return up;
  return std::nullopt;
}

// A text that is a section key lists that whole section and skips the name search, so "l" shows
// section "L" and not every name containing an l. Otherwise names are searched for the text in
// section order; phone numbers are not searched. It returns true even without a match, so the
// results table reloads and drops its old rows.
bool KSPickContactPhoneTableViewController::doSearchingWithSearchText(const std::string& text) {
  searchResults_.clear();
  if (auto key = isEnglishChar(text)) {
    if (auto it = allContactsDict_.find(*key); it != allContactsDict_.end()) searchResults_ = it->second;
  }
  if (!searchResults_.empty()) return true;
  for (const auto& [key, list] : allContactsDict_)
    for (const auto& contact : list)
      if (containsIgnoringCase(contact->contactName.value_or(""), text)) searchResults_.push_back(contact);
  return true;
}

void KSPickContactPhoneTableViewController::searchBarTextDidBeginEditing(kit::SearchBar&) {
  searchResults_.clear();
  // Editing the bar brings the search over the list.
  if (!searchResultDisplayVC()->isActive()) searchResultDisplayVC()->setActive(true, true);
}

bool KSPickContactPhoneTableViewController::shouldReloadTableForSearchString(kit::SearchDisplayController& controller,
                                                                             const std::string& text) {
  // The data-source methods know this table by its tag only; with another tag it would report no
  // sections and no rows.
  controller.searchResultsTableView()->setTag(kResultsTableTag);
  return doSearchingWithSearchText(text);
}

long KSPickContactPhoneTableViewController::numberOfSectionsInTableView(kit::TableView& table) {
  // Missing keys mean that nothing has been stored yet, and the table then has no sections.
  if (table.tag() == kMainTableTag)
    return allContactsDictAllKey_ ? static_cast<long>(allContactsDictAllKey_->size()) : 0;
  if (table.tag() == kResultsTableTag) return 1;
  return 0;
}

long KSPickContactPhoneTableViewController::numberOfRowsInSection(kit::TableView& table, long section) {
  if (table.tag() == kMainTableTag) {
    if (!allContactsDictAllKey_ || section < 0 || section >= static_cast<long>(allContactsDictAllKey_->size()))
      return 0;
    auto it = allContactsDict_.find((*allContactsDictAllKey_)[section]);
    return it == allContactsDict_.end() ? 0 : static_cast<long>(it->second.size());
  }
  if (table.tag() == kResultsTableTag) return static_cast<long>(searchResults_.size());
  return 0;
}

// The one lookup behind both showing and tapping a row. A path outside the current lists gives
// null, which the callers turn into blank text or an ignored tap.
ContactModelPtr KSPickContactPhoneTableViewController::contactAt(kit::TableView& table, const kit::IndexPath& p) const {
  if (table.tag() == kMainTableTag) {
    if (!allContactsDictAllKey_ || p.section < 0 || p.section >= static_cast<long>(allContactsDictAllKey_->size()))
      return nullptr;
    auto it = allContactsDict_.find((*allContactsDictAllKey_)[p.section]);
    if (it == allContactsDict_.end() || p.row < 0 || p.row >= static_cast<long>(it->second.size())) return nullptr;
    return it->second[p.row];
  }
  if (table.tag() == kResultsTableTag && p.row >= 0 && p.row < static_cast<long>(searchResults_.size()))
    return searchResults_[p.row];
  return nullptr;
}

void KSPickContactPhoneTableViewController::configInviteFriendCell(kit::TableViewCell& cell, const kit::IndexPath& p,
                                                                   kit::TableView& table) {
  auto contact = contactAt(table, p);
  // Both texts are set even without a contact, because a reused cell would otherwise keep those of
  // its former row.
  cell.textLabel()->setText(contact ? contact->contactName.value_or("") : "");
  cell.detailTextLabel()->setText(contact ? contact->phoneNumber.value_or("") : "");
}

std::shared_ptr<kit::TableViewCell> KSPickContactPhoneTableViewController::cellForRowAtIndexPath(
    kit::TableView& table, const kit::IndexPath& p) {
  auto cell = table.dequeueReusableCellWithIdentifier(kCellReuseKey);
  if (!cell) cell = std::make_shared<kit::TableViewCell>(kit::TableViewCellStyle::Subtitle, kCellReuseKey);
  configInviteFriendCell(*cell, p, table);
  return cell;
}

std::vector<std::string> KSPickContactPhoneTableViewController::sectionIndexTitlesForTableView(kit::TableView& table) {
  // The index titles are the section keys themselves, so a title's position equals its section
  // number.
  if (table.tag() == kMainTableTag && allContactsDictAllKey_) return *allContactsDictAllKey_;
  return {};
}

double KSPickContactPhoneTableViewController::heightForRowAtIndexPath(kit::TableView& table, const kit::IndexPath&) {
  return table.tag() == kMainTableTag || table.tag() == kResultsTableTag ? 60 : 0;
}

double KSPickContactPhoneTableViewController::heightForHeaderInSection(kit::TableView& table, long) {
  // The search results form one mixed list without a letter, so they get no header.
  return table.tag() == kMainTableTag ? 30 : 0;
}

std::shared_ptr<kit::View> KSPickContactPhoneTableViewController::viewForHeaderInSection(kit::TableView& table,
                                                                                         long section) {
  if (table.tag() != kMainTableTag || !allContactsDictAllKey_ || section < 0 ||
      section >= static_cast<long>(allContactsDictAllKey_->size()))
    return nullptr;
  const double width = table.bounds().width();
  auto header = std::make_shared<kit::View>(kit::Rect{0, 0, width, 30});
  header->setBackgroundColor(kit::Color::grayColor().withAlphaComponent(0.4));
  auto label = std::make_shared<kit::Label>(kit::Rect{20, 0, width, 30});
  label->setText((*allContactsDictAllKey_)[section]);
  label->setShadowColor(kit::Color::whiteColor());
  label->setShadowOffset({0.5, 0.5});
  label->setBackgroundColor(kit::Color::clearColor());
  header->addSubview(label);
  return header;
}

void KSPickContactPhoneTableViewController::didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& p) {
  table.deselectRowAtIndexPath(p, true);
  if (!didFinishedPickHandler_) return;
  auto contact = contactAt(table, p);
  if (!contact) return;
  // The handler runs before the pop, while the picker is still on the navigation stack. A tap
  // without a handler or a contact has returned above, leaving the picker open.
  didFinishedPickHandler_(contact->phoneNumber.value_or(""));
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}
