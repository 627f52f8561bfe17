#include "instruments/KSInstrumentFamilies.h"

#include <algorithm>
#include <stdexcept>

namespace {

using Match = KSInstrumentName::Match;
using Kind = KSInstrumentFamilyKind;

KSInstrumentName exact(std::string text, std::string variant = {}) {
  return {std::move(text), Match::exact, std::move(variant)};
}

std::vector<KSInstrumentFamily> makeFamilies() {
  namespace f = KSInstrumentFamilies;
  const KSInstrumentName bpm{"BPM-", Match::prefix, "BPM"};
  const KSInstrumentName tv221u{"Tv221u", Match::contains, f::kThermometerTv221u};
  const KSInstrumentName ibt11 = exact("iBT-11 UART", f::kThermometerIBT11);
  return {
      {Kind::bloodPressure,
       "blood pressure",
       {exact("SZLSD SPPLE Module", "SPPLE"), bpm},
       {exact("SZLSD SPPLE Module", "SPPLE"), bpm},
       std::nullopt},
      {Kind::bloodGlucose,
       "blood glucose",
       {exact("SJM.EPG"), exact("SPPLE"), exact("finltop")},
       {exact("SJM.EPG"), exact("SPPLE"), exact("finltop")},
       std::nullopt},
      {Kind::bloodOxygen,
       "oxygen saturation",
       {exact(" POD"), exact("POD")},
       {exact(" POD"), exact("POD")},
       std::nullopt},
      {Kind::ecg,
       "ECG",
       {exact("SJM.EPG"), exact("finltop")},
       {exact("SJM.EPG"), exact("finltop"), exact("BLEBRDG")},
       std::nullopt},
      {Kind::temperature,
       "temperature",
       {ibt11, exact("Tv221u-4C53BFD2", f::kThermometerTv221u), tv221u},
       {ibt11, tv221u},
       std::vector<std::string>{"FFF0"}},
      {Kind::bodyScale,
       "body composition",
       {exact("Electronic Scales BH")},
       {exact("Electronic Scales BH"), exact("Electronic Scale")},
       std::vector<std::string>{"FFF0"}},
  };
}

}  // namespace

bool KSInstrumentName::matches(std::string_view name) const {
  switch (match) {
    case Match::exact: return name == text;
    case Match::prefix: return name.substr(0, text.size()) == text;
    case Match::contains: return name.find(text) != std::string_view::npos;
  }
  return false;
}

const KSInstrumentName* KSInstrumentFamily::acceptedByAccessory(std::string_view advertisedName) const {
  auto it = std::find_if(accessoryNames.begin(), accessoryNames.end(),
                         [&](const KSInstrumentName& n) { return n.matches(advertisedName); });
  return it == accessoryNames.end() ? nullptr : &*it;
}

bool KSInstrumentFamily::keptByScreen(std::string_view advertisedName) const {
  return std::any_of(screenNames.begin(), screenNames.end(),
                     [&](const KSInstrumentName& n) { return n.matches(advertisedName); });
}

const std::vector<KSInstrumentFamily>& KSInstrumentFamilies::all() {
  static const std::vector<KSInstrumentFamily> families = makeFamilies();
  return families;
}

const KSInstrumentFamily& KSInstrumentFamilies::of(KSInstrumentFamilyKind kind) {
  for (const auto& family : all())
    if (family.kind == kind) return family;
  throw std::logic_error("instrument family missing from the table");
}

std::vector<KSInstrumentFamilyKind> KSInstrumentFamilies::acceptingByAccessory(std::string_view advertisedName) {
  std::vector<KSInstrumentFamilyKind> kinds;
  for (const auto& family : all())
    if (family.acceptsByAccessory(advertisedName)) kinds.push_back(family.kind);
  return kinds;
}
