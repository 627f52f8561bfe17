/*
 * Runs page scripts in mujs over a ScriptDocument and packs requests and answers for the script
 * worker. ScriptEngine builds the global document object; its elements and styles are userdata
 * holding a node index, whose callbacks read the nodes at each access. A style write goes from
 * stylePut to State::setStyle, which rewrites the node's inline style and notes the index until
 * takeTouched collects it. The State is shared by the allocator, the callbacks and the engine, so
 * it has to outlive the mujs state.
 */
#include "kit/web/script/script_document.h"

#include <mujs.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "kit/web/script/worker_wire.h"

namespace kit {

namespace {

// Memory a script state may hold at once; beyond it allocations fail and
// the script ends with an error.
constexpr size_t kMemoryLimit = 32u << 20;

// Stands before each block handed to mujs, because frees and resizes arrive without the old size.
struct Header {
  size_t size;
  size_t pad;  // keeps the block 16-byte aligned
};

// Serves as malloc, realloc and free for mujs. actx points to State::used, which counts the
// requested sizes without the headers.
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
  // The old size is taken off first: with 1000 bytes used, growing a block from 100 to 300 asks
  // for 1200. On refusal the old block and the count stay as they were, as realloc's contract
  // requires.
  if (*used - oldSize + want > kMemoryLimit) return nullptr;
  auto* block = static_cast<Header*>(std::realloc(old, sizeof(Header) + want));
  if (!block) return nullptr;
  *used = *used - oldSize + want;
  block->size = want;
  return block + 1;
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

// A repeated name keeps its first place and takes the last value: "Color: red; width: 1px; color:
// blue" gives color blue, then width 1px.
Declarations parseDeclarations(const std::string& text) {
  Declarations out;
  // Each name's place: a repeated one is found in log n, not by a walk.
  std::map<std::string, size_t, std::less<>> places;
  size_t start = 0;
  // With <= an empty text still makes one pass, over an item without a colon that is skipped. The
  // loop ends once start is past the size.
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    // Only the first colon separates, so a value may hold further ones.
    size_t colon = item.find(':');
    if (colon != std::string::npos) {
      std::string name = lower(trim(item.substr(0, colon)));
      std::string value = trim(item.substr(colon + 1));
      if (!name.empty()) {
        const auto [place, fresh] = places.try_emplace(name, out.size());
        if (fresh) out.emplace_back(std::move(name), std::move(value));
        else out[place->second].second = std::move(value);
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

// Names that styleHas leaves to the object's prototype. It answers every other name with a string,
// so without this list toString would read as "" and converting a style to text would fail.
bool isObjectMember(const char* name) {
  static const char* const names[] = {"toString",       "valueOf",       "constructor",
                                      "hasOwnProperty", "isPrototypeOf", "propertyIsEnumerable",
                                      "toLocaleString"};
  for (const char* n : names)
    if (std::strcmp(n, name) == 0) return true;
  return false;
}

}  // namespace

// Nodes are in document order, so an element's content is the run from index + 1 up to end, nested
// elements included. An index past the last node gives "", which is how a page without a title
// element gets an empty document.title.
std::string ScriptDocument::textOf(size_t index) const {
  std::string text;
  if (index >= nodes.size()) return text;
  if (!nodes[index].element) return nodes[index].text;
  size_t end = std::min(nodes[index].end, nodes.size());
  for (size_t i = index + 1; i < end; ++i)
    if (!nodes[i].element) text += nodes[i].text;
  return text;
}

size_t ScriptDocument::find(const std::string& tag) const {
  for (size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].element && lower(nodes[i].tag) == tag) return i;
  return nodes.size();
}

// Each ASCII capital becomes a hyphen and its small letter, so cssText turns into "css-text", the
// key by which State recognizes the whole declaration list. Names already written with hyphens
// pass unchanged.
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

struct ScriptEngine::State {
  js_State* J = nullptr;
  size_t used = 0;
  ScriptDocument* doc = nullptr;
  // A set, so an element written many times is reported once.
  std::set<size_t> touched;

  // Parses the inline text at each read, so nothing cached can go stale. The index is not checked:
  // it must come from an ElementRef.
  std::string styleValue(size_t index, const std::string& property) {
    Declarations d = parseDeclarations(doc->nodes[index].style);
    if (property == "css-text") return joinDeclarations(d);
    for (const auto& [n, v] : d)
      if (n == property) return v;
    return {};
  }

  // Parses, changes one declaration and joins again, keeping the others and their order:
  // "color:red" with width set to "10px" becomes "color: red; width: 10px;".
  void setStyle(size_t index, const std::string& property, const std::string& value) {
    std::string& style = doc->nodes[index].style;
    Declarations d = parseDeclarations(style);
    if (property == "css-text") {
      d = parseDeclarations(value);
    } else {
      // A value that would close the declaration is not a value.
      if (value.find_first_of(";{}") != std::string::npos) return;
      std::string v = trim(value);
      auto it = std::find_if(d.begin(), d.end(), [&](const auto& p) { return p.first == property; });
      // An empty or blank value removes the property. The element counts as touched even if there
      // was nothing to remove.
      if (v.empty()) {
        if (it != d.end()) d.erase(it);
      } else if (it != d.end()) {
        it->second = v;
      } else {
        d.emplace_back(property, v);
      }
    }
    style = joinDeclarations(d);
    touched.insert(index);
  }
};

namespace {

using State = ScriptEngine::State;

// Holds an index rather than a node pointer. Each userdata owns its own ElementRef, which
// finalizeRef deletes when mujs collects the object or frees the state.
struct ElementRef {
  State* state;
  size_t index;
};

State* stateOf(js_State* J) { return static_cast<State*>(js_getcontext(J)); }

void finalizeRef(js_State*, void* p) { delete static_cast<ElementRef*>(p); }

// Returning 1 tells mujs that the value is on the stack. A property that is not set therefore
// reads as "", not undefined.
int styleHas(js_State* J, void* p, const char* name) {
  if (isObjectMember(name)) return 0;
  auto* ref = static_cast<ElementRef*>(p);
  std::string value = ref->state->styleValue(ref->index, cssPropertyName(name));
  js_pushstring(J, value.c_str());
  return 1;
}

// The new value is on top of the stack. Undefined and null become "", which setStyle treats as
// removal.
int stylePut(js_State* J, void* p, const char* name) {
  // Converted before anything with a destructor lives here: a throwing
  // toString unwinds through this frame.
  const char* text = js_isundefined(J, -1) || js_isnull(J, -1) ? "" : js_tostring(J, -1);
  auto* ref = static_cast<ElementRef*>(p);
  ref->state->setStyle(ref->index, cssPropertyName(name), text);
  return 1;
}

// Zero leaves the delete to mujs, so deleting a style property does not alter the inline style;
// assigning "" does.
int styleDelete(js_State*, void*, const char*) { return 0; }

int elementHas(js_State* J, void* p, const char* name) {
  auto* ref = static_cast<ElementRef*>(p);
  const ScriptDocument::Node& node = ref->state->doc->nodes[ref->index];
  if (std::strcmp(name, "style") == 0) {
    // js_newuserdatax pops this object and uses it as the prototype. Each read of style builds a
    // new wrapper, so two reads are not identical objects though they reach the same node.
    js_newobject(J);
    js_newuserdatax(J, "CSSStyleDeclaration", new ElementRef{ref->state, ref->index}, styleHas, stylePut, styleDelete,
                    finalizeRef);
    return 1;
  }
  if (std::strcmp(name, "tagName") == 0) {
    std::string tag = node.tag;
    for (char& c : tag)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    js_pushstring(J, tag.c_str());
    return 1;
  }
  if (std::strcmp(name, "id") == 0 || std::strcmp(name, "className") == 0) {
    js_pushstring(J, (std::strcmp(name, "id") == 0 ? node.id : node.className).c_str());
    return 1;
  }
  if (std::strcmp(name, "textContent") == 0 || std::strcmp(name, "innerText") == 0) {
    js_pushstring(J, ref->state->doc->textOf(ref->index).c_str());
    return 1;
  }
  return 0;
}

// Returning true claims the write, and as nothing is stored it is silently dropped. For other
// names mujs stores an ordinary property.
int elementPut(js_State*, void*, const char* name) {
  // The element's own properties are read only; expandos are kept as usual.
  return std::strcmp(name, "style") == 0 || std::strcmp(name, "tagName") == 0 || std::strcmp(name, "id") == 0 ||
         std::strcmp(name, "className") == 0 || std::strcmp(name, "textContent") == 0 ||
         std::strcmp(name, "innerText") == 0;
}

// Any index past the nodes becomes null. The searches return nodes.size() for no match, so a
// missing body or id reaches the script as null without a separate test.
void pushElement(js_State* J, size_t index) {
  if (index >= stateOf(J)->doc->nodes.size()) {
    js_pushnull(J);
    return;
  }
  js_newobject(J);
  js_newuserdatax(J, "Element", new ElementRef{stateOf(J), index}, elementHas, elementPut, nullptr, finalizeRef);
}

void getElementById(js_State* J) {
  const char* arg = js_tostring(J, 1);
  const auto& nodes = stateOf(J)->doc->nodes;
  size_t found = nodes.size();
  // Stops at the first match, so of duplicate ids the earliest in the document wins.
  for (size_t i = 0; i < nodes.size() && found == nodes.size(); ++i)
    if (nodes[i].element && nodes[i].id == arg) found = i;
  pushElement(J, found);
}

void getElementsByTagName(js_State* J) {
  const char* arg = js_tostring(J, 1);
  std::vector<size_t> found;
  {
    std::string tag = lower(arg);
    const auto& nodes = stateOf(J)->doc->nodes;
    for (size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i].element && (tag == "*" || lower(nodes[i].tag) == tag)) found.push_back(i);
  }
  // A plain array filled now, not a live collection; no match gives an empty one.
  js_newarray(J);
  for (size_t i = 0; i < found.size(); ++i) {
    pushElement(J, found[i]);
    js_setindex(J, -2, static_cast<int>(i));
  }
}

}  // namespace

ScriptEngine::ScriptEngine(ScriptDocument& document) : state_(std::make_unique<State>()) {
  state_->doc = &document;
  js_State* J = js_newstate(limitedAlloc, &state_->used, 0);
  state_->J = J;
  if (!J) return;
  // Has to precede the first pushElement, which finds the document through this context.
  js_setcontext(J, state_.get());
  js_setreport(J, [](js_State*, const char*) {});

  // The object stays on the stack while it is filled: js_setproperty pops each value and -2 then
  // names the object, until js_setglobal pops it too.
  js_newobject(J);
  pushElement(J, 0);
  js_setproperty(J, -2, "documentElement");
  pushElement(J, document.find("body"));
  js_setproperty(J, -2, "body");
  // Read once here as a plain string, unlike the element properties.
  js_pushstring(J, document.textOf(document.find("title")).c_str());
  js_setproperty(J, -2, "title");
  js_newcfunction(J, getElementById, "getElementById", 1);
  js_setproperty(J, -2, "getElementById");
  js_newcfunction(J, getElementsByTagName, "getElementsByTagName", 1);
  js_setproperty(J, -2, "getElementsByTagName");
  js_setglobal(J, "document");
}

ScriptEngine::~ScriptEngine() {
  // Freeing runs the finalizers and calls limitedAlloc, which still writes to state_->used. This
  // body runs before state_ is destroyed, so the order holds.
  if (state_->J) js_freestate(state_->J);
}

std::string ScriptEngine::evaluate(const std::string& source) {
  lastError_.clear();
  js_State* J = state_->J;
  if (!J) {
    lastError_ = "no script engine";
    return {};
  }
  // mujs takes a C string and would silently run only the part before the NUL.
  if (source.find('\0') != std::string::npos) {
    lastError_ = "the script holds a NUL character";
    return {};
  }
  int top = js_gettop(J);
  std::string result;
  // Loading leaves either the compiled function or the error on the stack. For the call, undefined
  // is pushed as its this value, and js_pcall leaves the result or the error in their place.
  if (js_ploadstring(J, "[page]", source.c_str()) != 0) {
    const char* message = js_trystring(J, -1, "script error");
    lastError_ = message ? message : "script error";
  } else if (js_pushundefined(J), js_pcall(J, 0) != 0) {
    const char* message = js_trystring(J, -1, "script error");
    lastError_ = message ? message : "script error";
  } else if (!js_isundefined(J, -1) && !js_isnull(J, -1)) {
    // The try form is needed because a result's own toString may throw, and no protected call is
    // active here. Such a result reads as "".
    const char* text = js_trystring(J, -1, "");
    result = text ? text : "";
  }
  // The state is reused by later scripts, so the stack goes back to its depth on entry, whichever
  // branch ran.
  js_pop(J, js_gettop(J) - top);
  return result;
}

std::vector<size_t> ScriptEngine::takeTouched() {
  std::vector<size_t> out(state_->touched.begin(), state_->touched.end());
  state_->touched.clear();
  return out;
}

namespace scriptwire {

// The first number of a node also tells its kind. An element's end is at least its index + 1, so 0
// is free to mark a text: an element with end 3 is sent as 3 and four strings, a text as 0 and one
// string.
std::string encodeRequest(double seconds, const std::string& source, const ScriptDocument& document) {
  workerwire::Writer w;
  w.real(seconds);
  w.text(source);
  w.number(document.nodes.size());
  for (const auto& node : document.nodes) {
    w.number(node.element ? node.end : 0);
    if (node.element) {
      w.text(node.tag);
      w.text(node.id);
      w.text(node.className);
      w.text(node.style);
    } else {
      w.text(node.text);
    }
  }
  return std::move(w.out);
}

// On false the outputs may be partly filled and must not be used.
bool decodeRequest(std::string_view in, double& seconds, std::string& source, ScriptDocument& document) {
  workerwire::Reader r(in);
  // Every node takes at least 16 bytes: a count beyond that is not a document.
  size_t count = 0;
  if (!r.real(seconds) || !r.text(source) || !r.count(count, 16)) return false;
  document.nodes.assign(count, {});
  for (size_t i = 0; i < count; ++i) {
    auto& node = document.nodes[i];
    uint64_t end = 0;
    if (!r.number(end)) return false;
    node.element = end != 0;
    if (node.element) {
      // Keeps each range inside the document: of 5 nodes, node 2 may end at 3, 4 or 5.
      if (end <= i || end > count) return false;
      node.end = end;
      if (!r.text(node.tag) || !r.text(node.id) || !r.text(node.className) || !r.text(node.style)) return false;
    } else if (!r.text(node.text)) {
      return false;
    }
  }
  // Leftover bytes fail the message. Node 0 must be an element because the engine offers it as
  // documentElement.
  return r.done() && (count == 0 || document.nodes[0].element);
}

std::string encodeAnswer(const ScriptAnswer& answer) {
  workerwire::Writer w;
  w.text(answer.error ? std::string() : answer.result);
  // A flag apart from the text, so an error with an empty message is still an error.
  w.number(answer.error ? 1 : 0);
  w.text(answer.error.value_or(""));
  w.number(answer.error ? 0 : answer.styles.size());
  if (!answer.error)
    for (const auto& [index, style] : answer.styles) {
      w.number(index);
      w.text(style);
    }
  return std::move(w.out);
}

bool decodeAnswer(std::string_view in, ScriptAnswer& answer) {
  answer = {};
  workerwire::Reader r(in);
  uint64_t failed = 0;
  size_t count = 0;
  std::string error;
  if (!r.text(answer.result) || !r.number(failed) || !r.text(error) || !r.count(count, 16)) return false;
  if (failed) {
    answer.result.clear();
    answer.error = error;
  }
  for (size_t i = 0; i < count; ++i) {
    uint64_t index = 0;
    std::string style;
    if (!r.number(index) || !r.text(style)) return false;
    // Indices are not checked against a page here; PageScript::setStyle drops those that name no
    // element.
    answer.styles.emplace_back(static_cast<size_t>(index), std::move(style));
  }
  return r.done();
}

// A failed script returns no styles, though those it set before the error remain in document.
// PageScript::evaluate differs: it applies them.
ScriptAnswer run(ScriptDocument& document, const std::string& source) {
  ScriptAnswer answer;
  ScriptEngine engine(document);
  answer.result = engine.evaluate(source);
  if (!engine.lastError().empty()) {
    answer.result.clear();
    answer.error = engine.lastError();
    return answer;
  }
  for (size_t index : engine.takeTouched()) answer.styles.emplace_back(index, document.nodes[index].style);
  return answer;
}

}  // namespace scriptwire

}  // namespace kit
