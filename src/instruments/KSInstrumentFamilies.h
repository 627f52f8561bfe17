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

struct KSInstrumentName {
  enum class Match { exact, prefix, contains };
  std::string text;
  Match match = Match::exact;
  // The frame dialect the name stands for; empty where the family has one.
  std::string variant;

  bool matches(std::string_view name) const;
};

struct KSInstrumentFamily {
  KSInstrumentFamilyKind kind;
  std::string title;  // for tests and logs
  std::vector<KSInstrumentName> accessoryNames;
  std::vector<KSInstrumentName> screenNames;
  // The services the family's scan asks for; none: every advertiser.
  std::optional<std::vector<std::string>> scanServices;

  // The accessory's entry for an advertised name, or none.
  const KSInstrumentName* acceptedByAccessory(std::string_view advertisedName) const;
  bool acceptsByAccessory(std::string_view advertisedName) const { return acceptedByAccessory(advertisedName); }
  bool keptByScreen(std::string_view advertisedName) const;
};

namespace KSInstrumentFamilies {
// Variants of the families that have more than one.
inline constexpr const char* kThermometerTv221u = "Tv221u";
inline constexpr const char* kThermometerIBT11 = "iBT-11 UART";

const std::vector<KSInstrumentFamily>& all();
const KSInstrumentFamily& of(KSInstrumentFamilyKind kind);
// Every family whose accessory connects the advertised name.
std::vector<KSInstrumentFamilyKind> acceptingByAccessory(std::string_view advertisedName);
}  // namespace KSInstrumentFamilies
