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
#include <memory>
#include <string>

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

  struct State;

 private:
  std::unique_ptr<State> state_;
  std::string lastError_;
};

// "backgroundColor" -> "background-color", "webkitUserSelect" ->
// "-webkit-user-select", "cssFloat" -> "float".
std::string cssPropertyName(const std::string& camel);

}  // namespace kit
