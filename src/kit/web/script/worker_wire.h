#pragma once
// What the application and its worker program (kestova-page-script) say to
// each other, named once for both. Every message is a frame: an 8-byte
// length, then that many bytes (scriptwire::frame). The worker's first
// message is not framed: the two bytes of greeting(), which the application
// checks before it sends anything. A request starts with its tag; answers
// (a script's answer, a page's frames) are known by the request they follow.
#include <string>
#include <string_view>

#include "kit/web/script/script_document.h"

namespace kit::workerwire {

// Raised whenever a message changes, so a worker of another build is refused.
inline constexpr char kVersion = 2;

enum Tag : char {
  kReady = 'R',   // the greeting
  kScript = 'S',  // a page script and the copy of the page it runs over
  kPage = 'P',    // a page to hold (pagerender::OpenRequest)
  kUpdate = 'U',  // what changed for the held page (pagerender::UpdateRequest)
};

inline std::string greeting() { return {kReady, kVersion}; }

// One request, framed.
inline std::string request(Tag tag, std::string_view body) {
  std::string message;
  message.reserve(body.size() + 1);
  message += static_cast<char>(tag);
  message += body;
  return scriptwire::frame(message);
}

}  // namespace kit::workerwire
