#pragma once
// The device's address book: the user's authorisation, the access request
// (answered on another thread), and every person in order with the
// composite name and the phone numbers. A backend stands for the system;
// VCardContactsBackend, the default, reads Contacts.vcf in the data root.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/error.h"

namespace kit {

enum class ContactsAuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

struct ContactPerson {
  // Nothing when the card has no name.
  std::optional<std::string> compositeName;
  std::vector<std::string> phoneNumbers;
};

class ContactsBackend {
 public:
  virtual ~ContactsBackend() = default;
  virtual ContactsAuthorizationStatus authorizationStatus() const = 0;
  // Answers exactly once, on a thread other than the caller's.
  virtual void requestAccess(std::function<void(bool granted, const OptError& error)> answer) = 0;
  virtual std::vector<ContactPerson> allPeople() const = 0;
};

// People of a vCard text in file order: FN as the name, every TEL in order;
// folded lines are unfolded, the text is UTF-8.
std::vector<ContactPerson> peopleOfVCardText(std::string_view text);

class VCardContactsBackend final : public ContactsBackend {
 public:
  // Authorised unless set; a request is granted unless set.
  ContactsAuthorizationStatus authorizationStatus() const override;
  void requestAccess(std::function<void(bool granted, const OptError& error)> answer) override;
  // No file is an empty book.
  std::vector<ContactPerson> allPeople() const override;

  void setAuthorizationStatus(ContactsAuthorizationStatus status);
  void setAnswerToRequest(bool granted);
  int requestCount() const;

 private:
  mutable std::mutex mutex_;
  ContactsAuthorizationStatus status_ = ContactsAuthorizationStatus::Authorized;
  bool answer_ = true;
  int requests_ = 0;
};

class AddressBook {
 public:
  static std::shared_ptr<ContactsBackend> backend();
  static void setBackend(std::shared_ptr<ContactsBackend> backend);

  static ContactsAuthorizationStatus authorizationStatus() { return backend()->authorizationStatus(); }
  static void requestAccess(std::function<void(bool granted, const OptError& error)> answer) {
    backend()->requestAccess(std::move(answer));
  }
  static std::vector<ContactPerson> allPeople() { return backend()->allPeople(); }
};

}  // namespace kit
