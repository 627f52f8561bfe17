/*
 * Tests reading vCard text into people and the address book built on it. The parser is given text
 * directly. The address-book tests run under KitTest and go through static AddressBook calls,
 * first with a file in the data root, then with a backend whose answer the test chooses.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "kit/devices/contacts/address_book.h"
#include "kit/foundation/paths.h"
#include "kit_test.h"

namespace {

using kit::ContactsAuthorizationStatus;

TEST(VCardTest, NamesAndEveryNumberInFileOrder) {
  // Five cards begin, but the last has no END:VCARD, so four people result.
  const auto people = kit::peopleOfVCardText(
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:张三\r\nTEL;TYPE=CELL:138-0013-8000\r\nTEL;TYPE=HOME:+86 571 8888 0000\r\n"
      "END:VCARD\r\n"
      "BEGIN:VCARD\nVERSION:3.0\nN:;;;;\nTEL:10086\nEND:VCARD\n"
      "begin:vcard\nfn;CHARSET=UTF-8:Anna\n  Lee\nitem1.TEL:tel:555\nNOTE:x\\, y\nend:vcard\n"
      "BEGIN:VCARD\nFN:曾\\, 小\nEND:VCARD\n"
      "BEGIN:VCARD\nFN:没有结束\n");
  ASSERT_EQ(people.size(), 4u);
  EXPECT_EQ(people[0].compositeName, "张三");
  EXPECT_EQ(people[0].phoneNumbers, (std::vector<std::string>{"138-0013-8000", "+86 571 8888 0000"}));
  // An N made only of semicolons gives no name at all, not an empty one.
  EXPECT_FALSE(people[1].compositeName);
  EXPECT_EQ(people[1].phoneNumbers, std::vector<std::string>{"10086"});
  // A folded line continues without its leading blank.
  EXPECT_EQ(people[2].compositeName, "Anna Lee");
  // Both the "item1." group before TEL and the "tel:" prefix of the value are dropped.
  EXPECT_EQ(people[2].phoneNumbers, std::vector<std::string>{"555"});
  EXPECT_EQ(people[3].compositeName, "曾, 小");
  EXPECT_TRUE(people[3].phoneNumbers.empty());
}

class AddressBookTest : public kstest::KitTest {};

TEST_F(AddressBookTest, TheBookIsTheDataRootsCardsAndNoFileIsEmpty) {
  EXPECT_EQ(kit::AddressBook::authorizationStatus(), ContactsAuthorizationStatus::Authorized);
  EXPECT_TRUE(kit::AddressBook::allPeople().empty());
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // next read.
  std::ofstream(kit::paths::dataRoot() / "Contacts.vcf") << "BEGIN:VCARD\nFN:王五\nTEL:139\nEND:VCARD\n";
  auto people = kit::AddressBook::allPeople();
  ASSERT_EQ(people.size(), 1u);
  EXPECT_EQ(people[0].compositeName, "王五");
}

TEST_F(AddressBookTest, TheRequestIsAnsweredOnAnotherThread) {
  auto backend = std::make_shared<kit::VCardContactsBackend>();
  kit::AddressBook::setBackend(backend);
  for (bool grant : {true, false}) {
    backend->setAuthorizationStatus(ContactsAuthorizationStatus::NotDetermined);
    backend->setAnswerToRequest(grant);
    std::atomic<int> answers{0};
    // Starts as the opposite of the expected answer, so the check fails if the handler never
    // stores one.
    std::atomic<bool> granted{!grant}, elsewhere{false};
    const auto caller = std::this_thread::get_id();
    kit::AddressBook::requestAccess([&](bool g, const kit::OptError&) {
      granted = g;
      elsewhere = std::this_thread::get_id() != caller;
      // Counted last: once the waiting thread sees 1, the two values above are already stored.
      ++answers;
    });
    ASSERT_TRUE(waitFor([&] { return answers == 1; }));
    EXPECT_EQ(granted, grant);
    EXPECT_TRUE(elsewhere);
    EXPECT_EQ(kit::AddressBook::authorizationStatus(),
              grant ? ContactsAuthorizationStatus::Authorized : ContactsAuthorizationStatus::Denied);
  }
  EXPECT_EQ(backend->requestCount(), 2);
}

}  // namespace
