#pragma once
// The one table of instrument families. For each family: the advertised
// names its accessory connects, the names its check screen keeps as its
// instrument, the services its scan asks for, and the frame dialect each
// accepted name stands for. Accessories accept by it, the
// check screens judge a connected instrument by it, and each accessory
// takes its dialect from the name it accepted.
//
// The lists overlap where one instrument serves two measurements: an
// "SJM.EPG" or "finltop" instrument is accepted by both the glucose and the
// ECG family. The screens' lists hold names the accessories never connect
// ("Electronic Scale", "BLEBRDG"): a screen keeps such an instrument when
// another way connected it, and nothing else follows from them.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

enum class KSInstrumentFamilyKind { bloodPressure, bloodGlucose, bloodOxygen, ecg, temperature, bodyScale };

// The frame dialects of each family, one list per family: a family's
// decoder switches over its own list without a default, so a dialect added
// to one family fails the build only in that family's decoder.
enum class KSBloodPressureDialect { spple, bpm };
enum class KSBloodGlucoseDialect { sjmEpg, spple, finltop };
enum class KSBloodOxygenDialect { pod };
enum class KSECGDialect { sjmEpg, finltop };
enum class KSThermometerDialect { iBT11, tv221u };
enum class KSBodyScaleDialect { electronicScalesBH };

// The dialect an advertised name stands for, of its family's list.
using KSInstrumentDialect = std::variant<KSBloodPressureDialect, KSBloodGlucoseDialect, KSBloodOxygenDialect,
                                         KSECGDialect, KSThermometerDialect, KSBodyScaleDialect>;

struct KSInstrumentName {
  enum class Match { exact, prefix, contains };
  std::string text;
  Match match = Match::exact;
  KSInstrumentDialect dialect;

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
  // The dialect of the accessory's entry for a name, when the family lists
  // the name and the entry is of that family's list.
  template <class Dialect>
  std::optional<Dialect> dialectOf(std::string_view advertisedName) const {
    const auto* name = acceptedByAccessory(advertisedName);
    const auto* dialect = name ? std::get_if<Dialect>(&name->dialect) : nullptr;
    return dialect ? std::optional<Dialect>(*dialect) : std::nullopt;
  }
};

namespace KSInstrumentFamilies {
const std::vector<KSInstrumentFamily>& all();
const KSInstrumentFamily& of(KSInstrumentFamilyKind kind);
}  // namespace KSInstrumentFamilies
