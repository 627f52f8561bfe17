#pragma once
// "通讯录": picks one phone number from the address book. The book is read
// once per picker off the main thread; numbers are grouped by the first
// letter of the name's pinyin, with a section index and a search bar. The
// picked number goes to the caller's block before the picker goes back.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/controllers/search_display_controller.h"
#include "kit/controllers/table_view_controller.h"
#include "kit/foundation/value.h"
#include "kit/views/search_bar.h"

class ContactModel {
 public:
  std::optional<std::string> contactName, phoneNumber, nameIndex;
  // The set properties under "contactName", "phoneNumber" and "nameIndex".
  kit::Value convertToDictionary() const;
  std::string description() const;
};

using ContactModelPtr = std::shared_ptr<ContactModel>;

class KSPickContactPhoneTableViewController : public kit::TableViewController,
                                              public kit::SearchBarDelegate,
                                              public kit::SearchDisplayDelegate {
 public:
  using PickHandler = std::function<void(const std::string& phoneNumber)>;
  using Sections = std::map<std::string, std::vector<ContactModelPtr>>;
  static constexpr long kMainTableTag = 808080;
  static constexpr long kResultsTableTag = 909090;

  explicit KSPickContactPhoneTableViewController(kit::TableViewStyle style = kit::TableViewStyle::Plain);

  const PickHandler& didFinishedPickHandler() const { return didFinishedPickHandler_; }
  void setDidFinishedPickHandler(PickHandler handler) { didFinishedPickHandler_ = std::move(handler); }
  const kit::SearchBarPtr& contactSearchBar();
  const kit::SearchDisplayControllerPtr& searchResultDisplayVC();
  const Sections& allContactsDict() const { return allContactsDict_; }
  const std::optional<std::vector<std::string>>& allContactsDictAllKey() const { return allContactsDictAllKey_; }
  const std::vector<ContactModelPtr>& searchResults() const { return searchResults_; }
  bool isAlreadyLoadedContactList() const { return isAlreadyLoadedContactList_; }

  // Reads the whole book into sections and their sorted keys, then calls
  // the block. Runs on any thread; the sections are handed over on the main
  // queue, so the tables never see a half-built list.
  void initContactListWithCompletedBlock(std::function<void()> completed);
  std::optional<std::string> isEnglishChar(const std::string& text) const;
  bool doSearchingWithSearchText(const std::string& text);

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  long numberOfSectionsInTableView(kit::TableView& table) override;
  long numberOfRowsInSection(kit::TableView& table, long section) override;
  std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& p) override;
  std::vector<std::string> sectionIndexTitlesForTableView(kit::TableView& table) override;
  double heightForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& p) override;
  double heightForHeaderInSection(kit::TableView& table, long section) override;
  std::shared_ptr<kit::View> viewForHeaderInSection(kit::TableView& table, long section) override;
  void didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& p) override;

  void searchBarTextDidBeginEditing(kit::SearchBar& bar) override;
  bool shouldReloadTableForSearchString(kit::SearchDisplayController& controller, const std::string& text) override;

 private:
  // Whether the book may be read; asks when nobody has yet (waiting for
  // the answer) and goes back when refused.
  bool fetchValidAddressBook();
  void goBack();
  // An address book without numbers shows a line saying so.
  void tellWhenTheBookIsEmpty();
  ContactModelPtr contactAt(kit::TableView& table, const kit::IndexPath& p) const;
  void configInviteFriendCell(kit::TableViewCell& cell, const kit::IndexPath& p, kit::TableView& table);

  PickHandler didFinishedPickHandler_;
  kit::SearchBarPtr contactSearchBar_;
  kit::SearchDisplayControllerPtr searchResultDisplayVC_;
  Sections allContactsDict_;
  std::optional<std::vector<std::string>> allContactsDictAllKey_;
  std::vector<ContactModelPtr> searchResults_;
  bool isAlreadyLoadedContactList_ = false;
  bool loadStarted_ = false;
};
