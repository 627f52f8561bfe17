/*
 * Copies a litehtml page into a flat ScriptDocument, runs scripts over that copy and carries the
 * inline styles they set back to the live elements. Copier fills copy_ and elements_ in step, so
 * one index names both a node and its element. Scripts write to the copy; evaluate then sends each
 * touched index through setStyle, which updates the element, or records an edit when there is no
 * litehtml document. Either way changed_ is raised, and takeStyleChanges later restyles the live
 * page.
 */
#include "kit/web/render/page_script.h"

#include <litehtml.h>

#include <utility>
#include <vector>

namespace kit {

namespace {

bool isTag(const litehtml::element::ptr& el) {
  if (!dynamic_cast<litehtml::html_tag*>(el.get())) return false;
  const char* tag = el->get_tagName();
  return tag && *tag && *tag != ':';
}

// The page as scripts see it: its elements and, between them, their texts
// (adjacent texts joined).
class Copier {
 public:
  Copier(ScriptDocument& doc, std::vector<litehtml::element::ptr>& elements) : doc_(doc), elements_(elements) {}

  void copy(const litehtml::element::ptr& el, bool root) {
    if (!el) return;
    if (root || isTag(el)) {
      size_t index = doc_.nodes.size();
      ScriptDocument::Node node;
      node.element = true;
      node.tag = el->get_tagName() ? el->get_tagName() : "";
      node.id = attr(el, "id");
      node.className = attr(el, "class");
      node.style = attr(el, "style");
      // Added before its children, which gives document order. It is reached by index afterwards,
      // because the recursion can reallocate the vector.
      doc_.nodes.push_back(std::move(node));
      elements_.resize(index + 1);
      elements_[index] = el;
      openText_ = false;
      children(el);
      // For html(0), body(1) and one text(2), both elements get end 3.
      doc_.nodes[index].end = doc_.nodes.size();
      // Text after the element must not join the text inside it.
      openText_ = false;
      return;
    }
    // Boxes of no tag of their own (before and after content) hold text
    // like their parent; anything else is text.
    if (dynamic_cast<litehtml::html_tag*>(el.get())) {
      children(el);
      return;
    }
    std::string text;
    el->get_text(text);
    if (text.empty()) return;
    if (openText_) {
      doc_.nodes.back().text += text;
      return;
    }
    ScriptDocument::Node node;
    node.text = std::move(text);
    doc_.nodes.push_back(std::move(node));
    // A null slot keeps the indices equal; setStyle refuses it.
    elements_.emplace_back();
    openText_ = true;
  }

 private:
  ScriptDocument& doc_;
  std::vector<litehtml::element::ptr>& elements_;
  bool openText_ = false;

  static std::string attr(const litehtml::element::ptr& el, const char* name) {
    const char* v = el->get_attr(name);
    return v ? v : "";
  }
  void children(const litehtml::element::ptr& el) {
    for (size_t i = 0; i < el->get_children_count(); ++i) copy(el->get_child(static_cast<int>(i)), false);
  }
};

}  // namespace

PageScript::PageScript(std::shared_ptr<litehtml::document> document) : document_(std::move(document)) {
  Copier(copy_, elements_).copy(document_->root(), true);
}

PageScript::PageScript(ScriptDocument copy) : copy_(std::move(copy)) {}

PageScript::~PageScript() = default;

std::string PageScript::evaluate(const std::string& source) {
  if (!engine_) engine_ = std::make_unique<ScriptEngine>(copy_);
  std::string result = engine_->evaluate(source);
  lastError_ = engine_->lastError();
  // Runs after a failed script too, so styles set before the error still reach the page. The
  // string passed is the copy's own, so setStyle's assignment to it changes nothing.
  for (size_t index : engine_->takeTouched()) setStyle(index, copy_.nodes[index].style);
  return result;
}

void PageScript::setStyle(size_t index, const std::string& style) {
  if (!document_) {
    if (index >= copy_.nodes.size() || !copy_.nodes[index].element) return;
    copy_.nodes[index].style = style;
    edits_.emplace_back(index, style);
    changed_ = true;
    return;
  }
  if (index >= elements_.size() || !elements_[index]) return;
  copy_.nodes[index].style = style;
  elements_[index]->set_attr("style", style.c_str());
  changed_ = true;
}

void PageScript::applyStyles(const std::vector<std::pair<size_t, std::string>>& styles) {
  for (const auto& [index, style] : styles) setStyle(index, style);
}

bool PageScript::takeStyleChanges() {
  if (!std::exchange(changed_, false)) return false;
  if (!document_) return true;
  // Every element reads its styles again: inherited values (a colour) reach
  // the descendants of the element a script changed.
  std::vector<litehtml::element::ptr> pending{document_->root()};
  while (!pending.empty()) {
    auto el = std::move(pending.back());
    pending.pop_back();
    if (!el) continue;
    // A parent is restyled before its children are even pushed, so they inherit its new values.
    if (isTag(el)) el->parse_styles(true);
    for (size_t i = 0; i < el->get_children_count(); ++i) pending.push_back(el->get_child(static_cast<int>(i)));
  }
  return true;
}

}  // namespace kit
