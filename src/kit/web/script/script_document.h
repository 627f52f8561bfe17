#pragma once
// What a page script sees of a page, and the engine that runs it: mujs over
// a small document object with what the application's scripts touch and
// nothing more:
//   document.documentElement, document.body, document.title,
//   document.getElementById(id), document.getElementsByTagName(name)
//   (with length and [i]); on an element: style, tagName, id, className,
//   textContent and innerText (read only); on a style: any property in
//   camel case ("backgroundColor", "webkitUserSelect") and cssText, read as
//   the element's inline value and written into its inline style.
// There is no network, storage, timer or other way out of the page.
//
// The document is a flat copy of the page's elements and texts, so the same
// engine runs in the application and in the script worker process, which
// gets the copy over a socket (the wire format is below).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kit {

struct ScriptDocument {
  struct Node {
    bool element = false;
    size_t end = 0;                         // elements: one past the last node inside
    std::string tag, id, className, style;  // elements
    std::string text;                       // texts
  };
  // In document order; the first is the root element.
  std::vector<Node> nodes;

  // The texts inside node `index`, in order.
  std::string textOf(size_t index) const;
  // The first element with this (lower-case) tag, or nodes.size().
  size_t find(const std::string& tag) const;
};

class ScriptEngine {
 public:
  // A fresh script state over `document`, which must outlive it.
  explicit ScriptEngine(ScriptDocument& document);
  ~ScriptEngine();
  ScriptEngine(const ScriptEngine&) = delete;
  ScriptEngine& operator=(const ScriptEngine&) = delete;

  // The completion value as text: "" for undefined and null, and for a
  // script that does not compile or throws (lastError() then says why).
  std::string evaluate(const std::string& source);
  const std::string& lastError() const { return lastError_; }
  // The elements whose inline style a script set since the last call.
  std::vector<size_t> takeTouched();

  struct State;

 private:
  std::unique_ptr<State> state_;
  std::string lastError_;
};

// "backgroundColor" -> "background-color", "webkitUserSelect" ->
// "-webkit-user-select", "cssFloat" -> "float".
std::string cssPropertyName(const std::string& camel);

// What a script run answers: its completion value, or why it failed, and
// the inline styles it left (by node index).
struct ScriptAnswer {
  std::string result;
  std::optional<std::string> error;
  std::vector<std::pair<size_t, std::string>> styles;
};

// The messages between the application and the script worker
// (kit/web/script/worker_wire.h encodes them).
namespace scriptwire {
std::string encodeRequest(double seconds, const std::string& source, const ScriptDocument& document);
bool decodeRequest(std::string_view in, double& seconds, std::string& source, ScriptDocument& document);
std::string encodeAnswer(const ScriptAnswer& answer);
// False for bytes that are not a whole answer.
bool decodeAnswer(std::string_view in, ScriptAnswer& answer);
// Runs the script over the document in a fresh engine.
ScriptAnswer run(ScriptDocument& document, const std::string& source);
}  // namespace scriptwire

}  // namespace kit
