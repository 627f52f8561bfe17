/*
 * Tracks laid-over views and routes Escape and Return to the front one. The actions live on the
 * view as an associated value, whose presence is what marks it as laid over; no separate list is
 * kept. Each key press therefore walks the window's tree afresh and hit-tests the candidates from
 * front to back.
 */
#include "kit/views/overlay.h"

#include <any>
#include <string>
#include <vector>

#include "kit/views/control.h"
#include "kit/views/view.h"
#include "kit/views/window.h"

namespace kit {

namespace {

const std::string kOverlayKey = "kit.overlay";

const OverlayActions* actionsOf(const View& view) {
  const std::any* value = view.associatedValue(kOverlayKey);
  // The pointer form of any_cast yields null for an empty value, so a withdrawn view reads as not
  // laid over.
  return value ? std::any_cast<OverlayActions>(value) : nullptr;
}

// Laid-over views a tap could reach, in drawing order (the front-most last).
void collectOverlays(const std::shared_ptr<View>& view, std::vector<std::shared_ptr<View>>& out) {
  // Returning here drops the whole subtree, so an overlay inside a hidden parent is not collected
  // either.
  if (view->isHidden() || view->alpha() < 0.01 || !view->isUserInteractionEnabled()) return;
  if (actionsOf(*view)) out.push_back(view);
  for (const auto& sub : view->subviews()) collectOverlays(sub, out);
}

}  // namespace

void layOver(View& view, OverlayActions actions) { view.setAssociatedValue(kOverlayKey, std::move(actions)); }

void showOverWindow(Window& window, const std::shared_ptr<View>& view, OverlayActions actions) {
  layOver(*view, std::move(actions));
  window.addSubview(view);
}

std::function<void()> pressing(const std::shared_ptr<Control>& control) {
  // Held weakly, so a stored action does not keep its control alive; whether it is enabled is
  // checked at the press.
  return [weak = std::weak_ptr<Control>(control)] {
    if (auto c = weak.lock(); c && c->isEnabled()) c->sendActionsForControlEvents(ControlEventTouchUpInside);
  };
}

void withdrawOverlay(View& view) { view.setAssociatedValue(kOverlayKey, {}); }

bool isLaidOver(const View& view) { return actionsOf(view) != nullptr; }

std::shared_ptr<View> frontOverlay(Window& window) {
  std::vector<std::shared_ptr<View>> overlays;
  for (const auto& sub : window.subviews()) collectOverlays(sub, overlays);
  for (auto it = overlays.rbegin(); it != overlays.rend(); ++it) {
    const auto& view = *it;
    // Whatever covers its middle (a screen presented since, an open drawer)
    // is in front of it.
    const Point middle = view->convertPointToWindow(view->bounds().center());
    // A covered overlay is passed over, and the next one behind it is tried.
    auto hit = window.hitTest(middle);
    if (hit && (hit == view || hit->isDescendantOfView(view.get()))) return view;
  }
  return nullptr;
}

bool answerFrontOverlay(Window& window, bool escape) {
  auto view = frontOverlay(window);
  if (!view) return false;
  // Copied: the action may withdraw the overlay.
  const OverlayActions actions = *actionsOf(*view);
  if (escape && actions.dismiss) actions.dismiss();
  if (!escape && actions.pressDefault) actions.pressDefault();
  // True even when the action is empty, so the key still counts as answered.
  return true;
}

}  // namespace kit
