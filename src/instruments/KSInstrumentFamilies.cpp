/*
 * Builds the instrument table once, on first use, and answers questions about advertised names
 * from it. A lookup takes one family's row through of() and tries that row's names in order until
 * one matches. The accessory side gets back the matching entry, which carries its dialect, while
 * the screen side gets only a yes or no. The table is const and static, so the entry pointers and
 * family references handed out stay valid while the program runs.
 */
#include "instruments/KSInstrumentFamilies.h"

#include <algorithm>
#include <stdexcept>

namespace {

using Match = KSInstrumentName::Match;
using Kind = KSInstrumentFamilyKind;

KSInstrumentName exact(std::string text, KSInstrumentDialect dialect) {
  return {std::move(text), Match::exact, dialect};
}

std::vector<KSInstrumentFamily> makeFamilies() {
  using BP = KSBloodPressureDialect;
  using Glucose = KSBloodGlucoseDialect;
  using ECG = KSECGDialect;
  using Thermometer = KSThermometerDialect;
  using Scale = KSBodyScaleDialect;
  const KSInstrumentName spple = exact("SZLSD SPPLE Module", BP::spple);
  const KSInstrumentName bpm{"BPM-", Match::prefix, BP::bpm};
  const std::vector<KSInstrumentName> glucose = {exact("SJM.EPG", Glucose::sjmEpg), exact("SPPLE", Glucose::spple),
                                                 exact("finltop", Glucose::finltop)};
  // Exact matching does not trim, so the name with a leading space needs an entry of its own.
  const std::vector<KSInstrumentName> pod = {exact(" POD", KSBloodOxygenDialect::pod),
                                             exact("POD", KSBloodOxygenDialect::pod)};
  const std::vector<KSInstrumentName> ecg = {exact("SJM.EPG", ECG::sjmEpg), exact("finltop", ECG::finltop)};
  const KSInstrumentName tv221u{"Tv221u", Match::contains, Thermometer::tv221u};
  const KSInstrumentName ibt11 = exact("iBT-11 UART", Thermometer::iBT11);
  const KSInstrumentName scale = exact("Electronic Scales BH", Scale::electronicScalesBH);
  // The list comes in by value, so the name is added to a copy and the accessory's list stays
  // without it.
  auto withScreenOnly = [](std::vector<KSInstrumentName> names, KSInstrumentName more) {
    names.push_back(std::move(more));
    return names;
  };
  // A row gives kind, accessory names, screen names and scan services, in that order. Both name
  // lists have the same type, so swapped ones would still compile.
  return {
      {Kind::bloodPressure, {spple, bpm}, {spple, bpm}, std::nullopt},
      {Kind::bloodGlucose, glucose, glucose, std::nullopt},
      {Kind::bloodOxygen, pod, pod, std::nullopt},
      // "BLEBRDG" is kept by the screen only; its frames are the SJM.EPG card's.
      {Kind::ecg, ecg, withScreenOnly(ecg, exact("BLEBRDG", ECG::sjmEpg)), std::nullopt},
      {Kind::temperature,
       {ibt11, exact("Tv221u-4C53BFD2", Thermometer::tv221u), tv221u},
       {ibt11, tv221u},
       std::vector<std::string>{"FFF0"}},
      {Kind::bodyScale,
       {scale},
       withScreenOnly({scale}, exact("Electronic Scale", Scale::electronicScalesBH)),
       std::vector<std::string>{"FFF0"}},
  };
}

}  // namespace

bool KSInstrumentName::matches(std::string_view name) const {
  switch (match) {
    case Match::exact: return name == text;
    // A name shorter than the text is no error: "BPM" yields "BPM", which differs from "BPM-",
    // while "BPM-12" yields "BPM-" and matches.
    case Match::prefix: return name.substr(0, text.size()) == text;
    case Match::contains: return name.find(text) != std::string_view::npos;
  }
  return false;
}

const KSInstrumentName* KSInstrumentFamily::acceptedByAccessory(std::string_view advertisedName) const {
  // The first match wins. "Tv221u-4C53BFD2" fits both its exact entry and the contains entry; both
  // carry the same dialect.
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
  // Reached when a kind has been added to the enum without a row in makeFamilies().
  throw std::logic_error("instrument family missing from the table");
}
