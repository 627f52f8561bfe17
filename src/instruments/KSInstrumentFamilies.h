#pragma once
// The one table of instrument families. For each family: the advertised
// names its accessory connects, the names its check screen keeps as its
// instrument, the services its scan asks for, and the variant (frame
// dialect) each accepted name stands for. Accessories accept by it, the
// check screens judge a connected instrument by it, and the thermometer
// takes its variant from the name it was accepted by.
//
// The lists overlap where one instrument serves two measurements: an
// "SJM.EPG" or "finltop" instrument is accepted by both the glucose and the
// ECG family. The screens' lists hold names the accessories never connect
// ("Electronic Scale", "BLEBRDG"): a screen keeps such an instrument when
// another way connected it, and nothing else follows from them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class KSInstrumentFamilyKind { bloodPressure, bloodGlucose, bloodOxygen, ecg, temperature, bodyScale };

// The frame dialect an advertised name stands for. A decoder switches over
// it without a default, so a dialect added here without one fails the build.
enum class KSInstrumentVariant { only, spple, bpm, thermometerIBT11, thermometerTv221u };

struct KSInstrumentName {
  enum class Match { exact, prefix, contains };
  std::string text;
  Match match = Match::exact;
  // `only` where the family has one dialect.
  KSInstrumentVariant variant = KSInstrumentVariant::only;

  bool matches(std::string_view name) const;
};

struct KSInstrumentFamily {
  KSInstrumentFamilyKind kind;
  std::vector<KSInstrumentName> accessoryNames;
  std::vector<KSInstrumentName> screenNames;
  // The services the family's scan asks for; none: every advertiser.
  std::optional<std::vector<std::string>> scanServices;

  // The accessory's entry for an advertised name, or none.
  const KSInstrumentName* acceptedByAccessory(std::string_view advertisedName) const;
  bool keptByScreen(std::string_view advertisedName) const;
};

namespace KSInstrumentFamilies {
const std::vector<KSInstrumentFamily>& all();
const KSInstrumentFamily& of(KSInstrumentFamilyKind kind);
}  // namespace KSInstrumentFamilies
