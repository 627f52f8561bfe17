#include "kit/web/page_script.h"

#include <fcntl.h>
#include <litehtml.h>
#include <mujs.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "kit/runtime/run_loop.h"

namespace kit {

namespace {

// Memory a page's scripts may hold at once; beyond it allocations fail and
// the script ends with an error.
constexpr size_t kMemoryLimit = 32u << 20;

struct Header {
  size_t size;
  size_t pad;  // keeps the block 16-byte aligned
};

void* limitedAlloc(void* actx, void* ptr, int size) {
  auto* used = static_cast<size_t*>(actx);
  Header* old = ptr ? static_cast<Header*>(ptr) - 1 : nullptr;
  size_t oldSize = old ? old->size : 0;
  if (size <= 0) {
    if (old) {
      *used -= oldSize;
      std::free(old);
    }
    return nullptr;
  }
  size_t want = static_cast<size_t>(size);
  if (*used - oldSize + want > kMemoryLimit) return nullptr;
  auto* block = static_cast<Header*>(std::realloc(old, sizeof(Header) + want));
  if (!block) return nullptr;
  *used = *used - oldSize + want;
  block->size = want;
  return block + 1;
}

bool isTag(const litehtml::element::ptr& el) {
  if (!dynamic_cast<litehtml::html_tag*>(el.get())) return false;
  const char* tag = el->get_tagName();
  return tag && *tag && *tag != ':';
}

void walk(const litehtml::element::ptr& el, const std::function<bool(const litehtml::element::ptr&)>& visit) {
  if (!el) return;
  if (isTag(el) && !visit(el)) return;
  for (size_t i = 0; i < el->get_children_count(); ++i) walk(el->get_child(static_cast<int>(i)), visit);
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n\f");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n\f");
  return s.substr(b, e - b + 1);
}

// The inline declarations of one element, in order.
using Declarations = std::vector<std::pair<std::string, std::string>>;

Declarations parseDeclarations(const std::string& text) {
  Declarations out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    size_t colon = item.find(':');
    if (colon != std::string::npos) {
      std::string name = lower(trim(item.substr(0, colon)));
      std::string value = trim(item.substr(colon + 1));
      if (!name.empty()) {
        bool replaced = false;
        for (auto& [n, v] : out)
          if (n == name) v = value, replaced = true;
        if (!replaced) out.emplace_back(name, value);
      }
    }
    start = end + 1;
  }
  return out;
}

std::string joinDeclarations(const Declarations& d) {
  std::string out;
  for (const auto& [n, v] : d) {
    if (!out.empty()) out += " ";
    out += n + ": " + v + ";";
  }
  return out;
}

bool isObjectMember(const char* name) {
  static const char* const names[] = {"toString", "valueOf", "constructor", "hasOwnProperty", "isPrototypeOf",
                                      "propertyIsEnumerable", "toLocaleString"};
  for (const char* n : names)
    if (std::strcmp(n, name) == 0) return true;
  return false;
}

}  // namespace

std::string cssPropertyName(const std::string& camel) {
  if (camel == "cssFloat") return "float";
  std::string out;
  if (camel.rfind("webkit", 0) == 0 || camel.rfind("Webkit", 0) == 0) out = "-";
  for (char c : camel) {
    if (c >= 'A' && c <= 'Z') {
      out += '-';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  if (out.rfind("-W", 0) == 0) out[1] = 'w';
  return out;
}

struct PageScript::State {
  js_State* J = nullptr;
  size_t used = 0;
  std::shared_ptr<litehtml::document> doc;
  std::map<litehtml::element*, Declarations> inlineStyles;
  std::set<litehtml::element*> touched;  // elements whose inline style a script set
  bool changed = false;

  Declarations& declarationsOf(const litehtml::element::ptr& el) {
    auto it = inlineStyles.find(el.get());
    if (it != inlineStyles.end()) return it->second;
    const char* attr = el->get_attr("style");
    return inlineStyles[el.get()] = parseDeclarations(attr ? attr : "");
  }

  std::string styleValue(const litehtml::element::ptr& el, const std::string& property) {
    if (property == "css-text") return joinDeclarations(declarationsOf(el));
    for (const auto& [n, v] : declarationsOf(el))
      if (n == property) return v;
    return {};
  }

  void setStyle(const litehtml::element::ptr& el, const std::string& property, const std::string& value) {
    Declarations& d = declarationsOf(el);
    if (property == "css-text") {
      d = parseDeclarations(value);
    } else {
      // A value that would close the declaration is not a value.
      if (value.find_first_of(";{}") != std::string::npos) return;
      std::string v = trim(value);
      auto it = std::find_if(d.begin(), d.end(), [&](const auto& p) { return p.first == property; });
      if (v.empty()) {
        if (it != d.end()) d.erase(it);
      } else if (it != d.end()) {
        it->second = v;
      } else {
        d.emplace_back(property, v);
      }
    }
    el->set_attr("style", joinDeclarations(d).c_str());
    touched.insert(el.get());
    changed = true;
  }
};

namespace {

using State = PageScript::State;

struct ElementRef {
  State* state;
  litehtml::element::ptr element;
};

State* stateOf(js_State* J) { return static_cast<State*>(js_getcontext(J)); }

void finalizeRef(js_State*, void* p) { delete static_cast<ElementRef*>(p); }

void pushElement(js_State* J, const litehtml::element::ptr& el);

int styleHas(js_State* J, void* p, const char* name) {
  if (isObjectMember(name)) return 0;
  auto* ref = static_cast<ElementRef*>(p);
  std::string value = ref->state->styleValue(ref->element, cssPropertyName(name));
  js_pushstring(J, value.c_str());
  return 1;
}

int stylePut(js_State* J, void* p, const char* name) {
  // Converted before anything with a destructor lives here: a throwing
  // toString unwinds through this frame.
  const char* text = js_isundefined(J, -1) || js_isnull(J, -1) ? "" : js_tostring(J, -1);
  auto* ref = static_cast<ElementRef*>(p);
  ref->state->setStyle(ref->element, cssPropertyName(name), text);
  return 1;
}

int styleDelete(js_State*, void*, const char*) { return 0; }

int elementHas(js_State* J, void* p, const char* name) {
  auto* ref = static_cast<ElementRef*>(p);
  const litehtml::element::ptr& el = ref->element;
  if (std::strcmp(name, "style") == 0) {
    js_newobject(J);
    js_newuserdatax(J, "CSSStyleDeclaration", new ElementRef{ref->state, el}, styleHas, stylePut, styleDelete,
                    finalizeRef);
    return 1;
  }
  if (std::strcmp(name, "tagName") == 0) {
    std::string tag = el->get_tagName();
    for (char& c : tag)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    js_pushstring(J, tag.c_str());
    return 1;
  }
  if (std::strcmp(name, "id") == 0 || std::strcmp(name, "className") == 0) {
    const char* v = el->get_attr(std::strcmp(name, "id") == 0 ? "id" : "class");
    js_pushstring(J, v ? v : "");
    return 1;
  }
  if (std::strcmp(name, "textContent") == 0 || std::strcmp(name, "innerText") == 0) {
    std::string text;
    el->get_text(text);
    js_pushstring(J, text.c_str());
    return 1;
  }
  return 0;
}

int elementPut(js_State*, void*, const char* name) {
  // The element's own properties are read only; expandos are kept as usual.
  return std::strcmp(name, "style") == 0 || std::strcmp(name, "tagName") == 0 || std::strcmp(name, "id") == 0 ||
         std::strcmp(name, "className") == 0 || std::strcmp(name, "textContent") == 0 ||
         std::strcmp(name, "innerText") == 0;
}

void pushElement(js_State* J, const litehtml::element::ptr& el) {
  if (!el) {
    js_pushnull(J);
    return;
  }
  js_newobject(J);
  js_newuserdatax(J, "Element", new ElementRef{stateOf(J), el}, elementHas, elementPut, nullptr, finalizeRef);
}

litehtml::element::ptr findByTag(State& s, const std::string& tag) {
  litehtml::element::ptr found;
  walk(s.doc->root(), [&](const litehtml::element::ptr& el) {
    if (lower(el->get_tagName()) == tag) found = el;
    return !found;
  });
  return found;
}

void getElementById(js_State* J) {
  const char* arg = js_tostring(J, 1);
  std::string id = arg;
  State& s = *stateOf(J);
  litehtml::element::ptr found;
  walk(s.doc->root(), [&](const litehtml::element::ptr& el) {
    const char* v = el->get_attr("id");
    if (v && id == v) found = el;
    return !found;
  });
  pushElement(J, found);
  found.reset();
}

void getElementsByTagName(js_State* J) {
  const char* arg = js_tostring(J, 1);
  std::vector<litehtml::element::ptr> found;
  {
    std::string tag = lower(arg);
    State& s = *stateOf(J);
    walk(s.doc->root(), [&](const litehtml::element::ptr& el) {
      if (tag == "*" || lower(el->get_tagName()) == tag) found.push_back(el);
      return true;
    });
  }
  js_newarray(J);
  for (size_t i = 0; i < found.size(); ++i) {
    pushElement(J, found[i]);
    js_setindex(J, -2, static_cast<int>(i));
  }
}

}  // namespace

PageScript::PageScript(std::shared_ptr<litehtml::document> document) : state_(std::make_unique<State>()) {
  state_->doc = std::move(document);
  js_State* J = js_newstate(limitedAlloc, &state_->used, 0);
  state_->J = J;
  if (!J) return;
  js_setcontext(J, state_.get());
  js_setreport(J, [](js_State*, const char*) {});

  js_newobject(J);
  pushElement(J, state_->doc->root());
  js_setproperty(J, -2, "documentElement");
  pushElement(J, findByTag(*state_, "body"));
  js_setproperty(J, -2, "body");
  std::string title;
  if (auto t = findByTag(*state_, "title")) t->get_text(title);
  js_pushstring(J, title.c_str());
  js_setproperty(J, -2, "title");
  js_newcfunction(J, getElementById, "getElementById", 1);
  js_setproperty(J, -2, "getElementById");
  js_newcfunction(J, getElementsByTagName, "getElementsByTagName", 1);
  js_setproperty(J, -2, "getElementsByTagName");
  js_setglobal(J, "document");
}

PageScript::~PageScript() {
  if (state_->J) js_freestate(state_->J);
}

std::string PageScript::evaluate(const std::string& source) {
  lastError_.clear();
  js_State* J = state_->J;
  if (!J) {
    lastError_ = "no script engine";
    return {};
  }
  if (source.find('\0') != std::string::npos) {
    lastError_ = "the script holds a NUL character";
    return {};
  }
  int top = js_gettop(J);
  std::string result;
  if (js_ploadstring(J, "[page]", source.c_str()) != 0) {
    const char* message = js_trystring(J, -1, "script error");
    lastError_ = message ? message : "script error";
  } else if (js_pushundefined(J), js_pcall(J, 0) != 0) {
    const char* message = js_trystring(J, -1, "script error");
    lastError_ = message ? message : "script error";
  } else if (!js_isundefined(J, -1) && !js_isnull(J, -1)) {
    const char* text = js_trystring(J, -1, "");
    result = text ? text : "";
  }
  js_pop(J, js_gettop(J) - top);
  return result;
}

namespace {

std::atomic<size_t> running{0};

constexpr const char* kNoAnswer = "the script ended without an answer";

// What a child may send back; more is a failed run.
constexpr size_t kMaxReplyBytes = 64u << 20;

void putNumber(std::string& out, uint64_t n) { out.append(reinterpret_cast<const char*>(&n), sizeof n); }

void putText(std::string& out, const std::string& text) {
  putNumber(out, text.size());
  out += text;
}

bool getNumber(std::string_view& in, uint64_t& n) {
  if (in.size() < sizeof n) return false;
  std::memcpy(&n, in.data(), sizeof n);
  in.remove_prefix(sizeof n);
  return true;
}

bool getText(std::string_view& in, std::string& text) {
  uint64_t n = 0;
  if (!getNumber(in, n) || n > in.size()) return false;
  text.assign(in.substr(0, n));
  in.remove_prefix(n);
  return true;
}

// The elements of the page in document order, as both processes see them.
std::vector<litehtml::element*> elementsInOrder(const std::shared_ptr<litehtml::document>& doc) {
  std::vector<litehtml::element*> out;
  walk(doc->root(), [&](const litehtml::element::ptr& el) {
    out.push_back(el.get());
    return true;
  });
  return out;
}

bool writeAll(int fd, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

// In the child: the limits, the script, the answer; never returns.
[[noreturn]] void runChild(PageScript& script, PageScript::State& state, int fd, const std::string& source,
                           double seconds) {
  rlim_t cpu = static_cast<rlim_t>(std::ceil(seconds));
  struct rlimit limit = {cpu, cpu + 1};
  setrlimit(RLIMIT_CPU, &limit);
  limit = {0, 0};
  setrlimit(RLIMIT_CORE, &limit);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#if defined(__has_feature)
#if !__has_feature(address_sanitizer) && !__has_feature(thread_sanitizer)
#define KS_LIMIT_ADDRESS_SPACE 1
#endif
#else
#define KS_LIMIT_ADDRESS_SPACE 1
#endif
#endif
#ifdef KS_LIMIT_ADDRESS_SPACE
  // What the process maps now and room for the script beyond its own cap
  // (sanitizers reserve address space this would refuse).
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    unsigned long pages = 0;
    if (std::fscanf(f, "%lu", &pages) == 1) {
      rlim_t bytes = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (512u << 20);
      limit = {bytes, bytes};
      setrlimit(RLIMIT_AS, &limit);
    }
    std::fclose(f);
  }
#endif
  state.touched.clear();
  std::string result = script.evaluate(source);
  std::string out;
  putText(out, result);
  putNumber(out, script.lastError().empty() ? 0 : 1);
  putText(out, script.lastError());
  std::vector<litehtml::element*> order = elementsInOrder(state.doc);
  std::string styles;
  uint64_t count = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    if (!state.touched.count(order[i])) continue;
    const char* style = order[i]->get_attr("style");
    putNumber(styles, i);
    putText(styles, style ? style : "");
    ++count;
  }
  putNumber(out, count);
  out += styles;
  bool sent = writeAll(fd, out);
  // The answer is complete before the process takes its memory down.
  ::close(fd);
  _exit(sent ? 0 : 1);
}

PageScript::IsolatedRun decodeRun(const std::string& bytes) {
  PageScript::IsolatedRun run;
  std::string_view in = bytes;
  uint64_t failed = 0, count = 0;
  std::string error;
  if (!getText(in, run.result) || !getNumber(in, failed) || !getText(in, error) || !getNumber(in, count)) {
    run.result.clear();
    run.error = kNoAnswer;
    return run;
  }
  if (failed) {
    run.result.clear();
    run.error = error;
    return run;
  }
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t index = 0;
    std::string style;
    if (!getNumber(in, index) || !getText(in, style)) {
      run = {};
      run.error = kNoAnswer;
      return run;
    }
    run.styles.emplace_back(static_cast<size_t>(index), std::move(style));
  }
  return run;
}

}  // namespace

void PageScript::runIsolated(const std::string& source, double seconds, std::function<void(IsolatedRun)> done) {
  auto answer = [&done](IsolatedRun run) { RunLoop::main().post([done, run] { done(run); }); };
  if (!state_->J) return answer({{}, "no script engine", false, {}});
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return answer({{}, std::strerror(errno), false, {}});
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    runChild(*this, *state_, fds[1], source, seconds);
  }
  ::close(fds[1]);
  if (pid > 0) ++running;
  if (pid < 0) {
    int e = errno;
    ::close(fds[0]);
    return answer({{}, std::strerror(e), false, {}});
  }
  // A thread waits for the child's answer, so the main thread goes on
  // drawing frames meanwhile.
  std::thread([pid, fd = fds[0], seconds, done = std::move(done)]() mutable {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    std::string bytes;
    bool stopped = false, tooLong = false;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        stopped = true;
        break;
      }
      struct pollfd p = {fd, POLLIN, 0};
      int ready = ::poll(&p, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        stopped = true;
        break;
      }
      char buffer[65536];
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
      if (bytes.size() > kMaxReplyBytes) {
        tooLong = true;
        break;
      }
    }
    ::close(fd);
    IsolatedRun run;
    int status = 0;
    if (stopped || tooLong) {
      ::kill(pid, SIGKILL);
      run.stopped = stopped;
      run.error = stopped ? "the script ran longer than its time" : "the script answered too much";
    } else {
      run = decodeRun(bytes);
      // A complete answer is sent only by a child that finished its script.
      if (run.error && *run.error == kNoAnswer) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = 0;
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) {
          run.stopped = true;
          run.error = "the script ran out of time";
        }
      }
    }
    RunLoop::main().post([done, run = std::move(run)] { done(run); });
    // Reaped after answering: the child's memory takes a while to go.
    while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    --running;
  }).detach();
}

size_t PageScript::runningCount() { return running.load(); }

void PageScript::applyStyles(const std::vector<std::pair<size_t, std::string>>& styles) {
  if (styles.empty()) return;
  std::vector<litehtml::element*> order = elementsInOrder(state_->doc);
  for (const auto& [index, style] : styles) {
    if (index >= order.size()) continue;
    order[index]->set_attr("style", style.c_str());
    state_->inlineStyles.erase(order[index]);
    state_->changed = true;
  }
}

bool PageScript::takeStyleChanges() {
  if (!std::exchange(state_->changed, false)) return false;
  // Every element reads its styles again: inherited values (a colour) reach
  // the descendants of the element a script changed.
  walk(state_->doc->root(), [](const litehtml::element::ptr& el) {
    el->parse_styles(true);
    return true;
  });
  return true;
}

}  // namespace kit
