#pragma once
// Scripts evaluated in a page: mujs over a small document object with what
// the application's scripts touch and nothing more:
//   document.documentElement, document.body, document.title,
//   document.getElementById(id), document.getElementsByTagName(name)
//   (with length and [i]); on an element: style, tagName, id, className,
//   textContent and innerText (read only); on a style: any property in
//   camel case ("backgroundColor", "webkitUserSelect") and cssText, read as
//   the element's inline value and written into its inline style.
// There is no network, storage, timer or other way out of the page. A page's
// own <script> elements are not run.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace litehtml {
class document;
}

namespace kit {

class PageScript {
 public:
  explicit PageScript(std::shared_ptr<litehtml::document> document);
  ~PageScript();
  PageScript(const PageScript&) = delete;
  PageScript& operator=(const PageScript&) = delete;

  // The completion value as text: "" for undefined and null, and for a
  // script that does not compile or throws (lastError() then says why).
  std::string evaluate(const std::string& source);
  const std::string& lastError() const { return lastError_; }
  // Whether some script changed an inline style since the last call.
  bool takeStyleChanges();

  // What a script run in a child process answers: its completion value,
  // or why it failed or was stopped, and the inline styles it left (by the
  // element's place in document order).
  struct IsolatedRun {
    std::string result;
    std::optional<std::string> error;
    bool stopped = false;  // ran past its time and was killed
    std::vector<std::pair<size_t, std::string>> styles;
  };
  // Runs the script in a child process forked from this one, so it sees the
  // page as it is now and nothing it does reaches this process. The child
  // is killed after `seconds` of wall time, and ends at its CPU time and
  // memory limits. Returns at once; `done` runs once on the main queue.
  // Globals the script sets do not outlive it.
  void runIsolated(const std::string& source, double seconds, std::function<void(IsolatedRun)> done);
  // Isolated runs not yet answered (their answers are queued by the time
  // they no longer count).
  static size_t runningCount();
  // Takes the inline styles an isolated run left.
  void applyStyles(const std::vector<std::pair<size_t, std::string>>& styles);

  struct State;

 private:
  std::unique_ptr<State> state_;
  std::string lastError_;
};

// "backgroundColor" -> "background-color", "webkitUserSelect" ->
// "-webkit-user-select", "cssFloat" -> "float".
std::string cssPropertyName(const std::string& camel);

}  // namespace kit
