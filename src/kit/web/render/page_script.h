#pragma once
// Scripts evaluated in a shown page (kit/web/script/script_document.h says
// what they see). A page's own <script> elements are not run.
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/web/script/script_document.h"

namespace litehtml {
class document;
class element;
}  // namespace litehtml

namespace kit {

class PageScript {
 public:
  explicit PageScript(std::shared_ptr<litehtml::document> document);
  // A page the page worker holds: scripts run over its copy here, and the
  // styles they set are taken with takeStyleEdits for the worker.
  explicit PageScript(ScriptDocument copy);
  ~PageScript();
  PageScript(const PageScript&) = delete;
  PageScript& operator=(const PageScript&) = delete;

  // Runs in this process, in a script state kept for the page.
  std::string evaluate(const std::string& source);
  const std::string& lastError() const { return lastError_; }
  // Whether some script changed an inline style since the last call.
  bool takeStyleChanges();

  // What a script run in the worker process answers: its completion value,
  // or why it failed or was stopped, and the inline styles it left.
  struct IsolatedRun {
    std::string result;
    std::optional<std::string> error;
    bool stopped = false;  // ran past its time and was killed
    std::vector<std::pair<size_t, std::string>> styles;
  };
  // Runs the script in the script worker process over a copy of the page
  // as it is now, in a fresh script state (globals the script sets do not
  // outlive it), so nothing it does reaches this process. The worker is
  // killed after `seconds` of wall time, and ends at its CPU time and
  // memory limits; a new one is started for the next script. Returns at
  // once; `done` runs once on the main queue.
  void runIsolated(const std::string& source, double seconds, std::function<void(IsolatedRun)> done);
  // Isolated runs not yet over (their answers are queued by the time they
  // no longer count, and a worker that ended is reaped).
  static size_t runningCount();
  // Starts a worker away from the main thread unless one is waiting.
  static void prepareWorker();
  // The worker processes running a script now.
  static std::vector<pid_t> busyWorkers();
  // Takes the inline styles an isolated run left.
  void applyStyles(const std::vector<std::pair<size_t, std::string>>& styles);
  // The inline styles set since the last call (by node index).
  std::vector<std::pair<size_t, std::string>> takeStyleEdits() { return std::exchange(edits_, {}); }
  const ScriptDocument& copy() const { return copy_; }

 private:
  std::shared_ptr<litehtml::document> document_;
  // The page as scripts see it, and its elements by node index.
  ScriptDocument copy_;
  std::vector<std::shared_ptr<litehtml::element>> elements_;
  std::unique_ptr<ScriptEngine> engine_;
  std::string lastError_;
  bool changed_ = false;
  std::vector<std::pair<size_t, std::string>> edits_;

  void setStyle(size_t index, const std::string& style);
};

}  // namespace kit
