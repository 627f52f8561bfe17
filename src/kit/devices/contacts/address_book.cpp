/*
 * Supplies contacts from a vCard file and plays the system's permission prompt with a scripted
 * answer. Reading goes from the file through peopleOfVCardText, which joins folded lines first and
 * then collects names and phone numbers card by card. The permission state is guarded by a mutex,
 * and the answer to a request arrives on another thread.
 */
#include "kit/devices/contacts/address_book.h"

#include <thread>

#include "kit/foundation/paths.h"
#include "kit/foundation/shared.h"

namespace kit {

namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A property value's escapes: \n, \, \; \\.
std::string unescape(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char next = value[++i];
      out += (next == 'n' || next == 'N') ? '\n' : next;
    } else {
      out += value[i];
    }
  }
  return out;
}

}  // namespace

std::vector<ContactPerson> peopleOfVCardText(std::string_view text) {
  // Unfold: a line break followed by a space or tab continues the line.
  std::vector<std::string> lines;
  std::string current;
  size_t i = 0;
  while (i <= text.size()) {
    const size_t end = text.find('\n', i);
    std::string_view line = text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
      // The leading blank belongs to the fold and is dropped: "FN:Ann" followed by " a Lee" gives
      // "FN:Anna Lee".
      current.append(line.substr(1));
    } else {
      if (!current.empty()) lines.push_back(std::move(current));
      current.assign(line);
    }
    if (end == std::string_view::npos) break;
    i = end + 1;
  }
  if (!current.empty()) lines.push_back(std::move(current));

  std::vector<ContactPerson> people;
  std::optional<ContactPerson> card;
  for (const auto& line : lines) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string_view head(line.data(), colon);
    const std::string_view value(line.data() + colon + 1, line.size() - colon - 1);
    // Drops a group prefix, so "item1.TEL;type=CELL" is read as TEL. A dot after the first
    // semicolon belongs to a parameter and stays.
    if (const size_t dot = head.find('.'); dot != std::string_view::npos && dot < head.find(';'))
      head.remove_prefix(dot + 1);
    const std::string name = upper(head.substr(0, head.find(';')));
    if (name == "BEGIN" && upper(value) == "VCARD") {
      // Starting anew discards a card that never reached its END; one still open when the text
      // ends is left out as well.
      card.emplace();
    } else if (name == "END" && upper(value) == "VCARD") {
      if (card) people.push_back(std::move(*card));
      card.reset();
    } else if (card && name == "FN") {
      std::string fn = unescape(value);
      // The last non-empty FN wins.
      if (!fn.empty()) card->compositeName = std::move(fn);
    } else if (card && name == "TEL") {
      std::string tel = unescape(value);
      // A number written as a URI loses its scheme: "tel:+100" becomes "+100".
      if (tel.rfind("tel:", 0) == 0) tel.erase(0, 4);
      if (!tel.empty()) card->phoneNumbers.push_back(std::move(tel));
    }
  }
  return people;
}

ContactsAuthorizationStatus VCardContactsBackend::authorizationStatus() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void VCardContactsBackend::setAuthorizationStatus(ContactsAuthorizationStatus status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

void VCardContactsBackend::setAnswerToRequest(bool granted) {
  std::lock_guard lock(mutex_);
  answer_ = granted;
}

int VCardContactsBackend::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void VCardContactsBackend::requestAccess(std::function<void(bool granted, const OptError& error)> answer) {
  bool granted;
  {
    std::lock_guard lock(mutex_);
    ++requests_;
    // Only an undecided status is settled by the scripted answer; later requests are counted but
    // repeat the status already set. The result is fixed under the lock, and the thread captures
    // no pointer to the backend, which may be gone by the time the answer runs.
    if (status_ == ContactsAuthorizationStatus::NotDetermined)
      status_ = answer_ ? ContactsAuthorizationStatus::Authorized : ContactsAuthorizationStatus::Denied;
    granted = status_ == ContactsAuthorizationStatus::Authorized;
  }
  // The system answers on a queue of its own.
  std::thread([answer = std::move(answer), granted] { answer(granted, std::nullopt); }).detach();
}

// Reads the file afresh on each call, so changes show up at the next one; a file that can't be
// read gives an empty list.
std::vector<ContactPerson> VCardContactsBackend::allPeople() const {
  auto text = paths::readWholeFile(paths::dataRoot() / "Contacts.vcf", paths::kMaximumDataFileBytes);
  if (!text) return {};
  return peopleOfVCardText(*text);
}

std::shared_ptr<ContactsBackend> AddressBook::backend() {
  return SharedBackend<ContactsBackend>::get<VCardContactsBackend>();
}

void AddressBook::setBackend(std::shared_ptr<ContactsBackend> backend) {
  SharedBackend<ContactsBackend>::set(std::move(backend));
}

}  // namespace kit
