#include "instruments/KSInstrumentFamilies.h"

#include <algorithm>
#include <stdexcept>

namespace {

using Match = KSInstrumentName::Match;
using Kind = KSInstrumentFamilyKind;

using Variant = KSInstrumentVariant;

KSInstrumentName exact(std::string text, Variant variant = Variant::only) {
  return {std::move(text), Match::exact, variant};
}

std::vector<KSInstrumentFamily> makeFamilies() {
  const KSInstrumentName bpm{"BPM-", Match::prefix, Variant::bpm};
  const KSInstrumentName tv221u{"Tv221u", Match::contains, Variant::thermometerTv221u};
  const KSInstrumentName ibt11 = exact("iBT-11 UART", Variant::thermometerIBT11);
  return {
      {Kind::bloodPressure,
       {exact("SZLSD SPPLE Module", Variant::spple), bpm},
       {exact("SZLSD SPPLE Module", Variant::spple), bpm},
       std::nullopt},
      {Kind::bloodGlucose,
       {exact("SJM.EPG"), exact("SPPLE"), exact("finltop")},
       {exact("SJM.EPG"), exact("SPPLE"), exact("finltop")},
       std::nullopt},
      {Kind::bloodOxygen, {exact(" POD"), exact("POD")}, {exact(" POD"), exact("POD")}, std::nullopt},
      {Kind::ecg,
       {exact("SJM.EPG"), exact("finltop")},
       {exact("SJM.EPG"), exact("finltop"), exact("BLEBRDG")},
       std::nullopt},
      {Kind::temperature,
       {ibt11, exact("Tv221u-4C53BFD2", Variant::thermometerTv221u), tv221u},
       {ibt11, tv221u},
       std::vector<std::string>{"FFF0"}},
      {Kind::bodyScale,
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
