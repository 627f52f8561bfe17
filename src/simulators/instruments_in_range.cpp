/*
 * Puts six simulated instruments in range and keeps them supplied with readings. Values fixed by
 * the readings file are loaded once into a flat table; vary() then takes each reading from that
 * table or draws it around a normal value, and handOver() encodes the set into the frames and
 * fields the instruments send when asked. The oximeter is the exception: it is sent the current
 * readings each second while it streams. The file must be loaded before the first vary(), and
 * everything runs from timers and callbacks that hold a pointer to this object.
 */
#include "simulators/instruments_in_range.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "kit/foundation/value.h"
#include "kit/runtime/timer.h"
#include "simulators/body_scale_simulator.h"
#include "simulators/bp_simulator.h"
#include "simulators/ecg_simulator.h"
#include "simulators/glucose_meter_simulator.h"
#include "simulators/notifications.h"
#include "simulators/pulse_oximeter_simulator.h"
#include "simulators/thermometer_simulator.h"

namespace simulators {

namespace {

// A reading the file may fix: where it lives in the file and the range the
// instrument can report.
struct Field {
  const char* group;
  const char* key;
  // Both ends are allowed. They also keep the values within the byte or 16-bit fields that
  // handOver() casts them to.
  double low, high;
};

constexpr Field kSystolic{"bloodPressure", "systolic", 60, 250};
constexpr Field kDiastolic{"bloodPressure", "diastolic", 30, 200};
constexpr Field kPulse{"bloodPressure", "pulse", 30, 200};
constexpr Field kGlucose{"glucose", "mmolPerLitre", 1, 33};
constexpr Field kSaturation{"oxygen", "saturation", 50, 100};
constexpr Field kPulseRate{"oxygen", "pulseRate", 30, 250};
constexpr Field kHeartRate{"ecg", "heartRate", 30, 200};
constexpr Field kCelsius{"temperature", "celsius", 32, 43};
constexpr Field kWeight{"body", "weightKg", 10, 200};
constexpr Field kFat{"body", "fatPercent", 3, 60};
constexpr Field kWater{"body", "waterPercent", 30, 80};
constexpr Field kMuscle{"body", "muscleKg", 10, 150};
constexpr Field kBone{"body", "boneKg", 1, 10};
constexpr Field kVisceral{"body", "visceralFat", 1, 30};
constexpr Field kCalories{"body", "calories", 500, 4000};
constexpr Field kThermometerMode{"temperature", "mode", 0, 255};
// One step a turn of the tilt, and the step counter counts at most one step
// in 0.3 s of samples 0.1 s apart.
constexpr Field kCadence{"walking", "stepsPerMinute", 30, 150};
// loadFixed() looks up only the fields listed here, so a new field left out of this list could
// never be fixed by the file.
constexpr Field kFields[] = {kSystolic, kDiastolic,       kPulse,  kGlucose, kSaturation, kPulseRate, kHeartRate,
                             kCelsius,  kWeight,          kFat,    kWater,   kMuscle,     kBone,      kVisceral,
                             kCalories, kThermometerMode, kCadence};

// The flat name under which a fixed value is stored, such as "glucose.mmolPerLitre".
std::string key(const Field& f) { return std::string(f.group) + "." + f.key; }

// Where a JSON text went wrong, as a person editing it looks: a text that
// stops before its value is complete was cut short.
std::string jsonFault(const std::string& text, size_t byte) {
  // Tested first, because an empty text would otherwise be reported as cut short.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return "it is empty";
  if (byte > text.size()) return "it ends before the value is complete: cut short?";
  const std::string before = text.substr(0, byte > 0 ? byte - 1 : 0);
  const size_t newline = before.rfind('\n');
  const size_t column = newline == std::string::npos ? before.size() + 1 : before.size() - newline;
  return "line " + std::to_string(1 + std::count(before.begin(), before.end(), '\n')) + ", column " +
         std::to_string(column);
}

}  // namespace

std::filesystem::path InstrumentsInRange::readingsFile(const std::filesystem::path& dataRoot) {
  return dataRoot / "instruments.json";
}

InstrumentsInRange::InstrumentsInRange(std::shared_ptr<kit::SimulatedBLEBackend> backend,
                                       const std::filesystem::path& readingsFile, unsigned seed)
    : backend_(std::move(backend)), random_(seed) {
  bloodPressure_ = std::make_unique<BloodPressureMonitorSimulator>(
      *backend_, BloodPressureMonitorSimulator::Family::spple, "blood-pressure-monitor");
  glucose_ = std::make_unique<GlucoseMeterSimulator>(backend_, GlucoseMeterSimulator::Family::finltop, "glucose-meter");
  oximeter_ = std::make_unique<PulseOximeterSimulator>(backend_);
  ecg_ = std::make_unique<ECGRecorderSimulator>(*backend_, ECGRecorderSimulator::Model::brdg, "ecg-card");
  thermometer_ = std::make_unique<ThermometerSimulator>(backend_, ThermometerSimulator::Family::iBT11Uart);
  scale_ = std::make_unique<BodyScaleSimulator>(backend_);
  loadFixed(readingsFile);
  // The cadence is taken once, here: vary() does not touch it, so the walk keeps its pace for the
  // life of the object.
  if (const kit::Value* cadence = kit::find(fixed_, key(kCadence))) readings_.stepsPerMinute = cadence->get<double>();
  walk_ = std::make_shared<kit::SimulatedWalkSource>(readings_.stepsPerMinute / 60.0);
  // Gives the instruments their first readings at once, not ten seconds later when the timer first
  // fires.
  vary();
  varyTimer_ = kit::Timer::scheduledTimer(10, true, [this](kit::Timer&) { vary(); });
  oximeter_->setStreamingStartedHandler([this] {
    // A second start while the stream runs must not add another timer, which would double the
    // pace. After a dropped connection the old timer is invalid, and a new one is made.
    if (streamTimer_ && streamTimer_->isValid()) return;
    streamTimer_ = kit::Timer::scheduledTimer(1, true, [this](kit::Timer&) { streamOnce(); });
  });
}

InstrumentsInRange::~InstrumentsInRange() {
  // Detached before the timers are stopped, so that no late start can create a new stream timer.
  // The handler and both timer callbacks capture this.
  oximeter_->setStreamingStartedHandler(nullptr);
  if (varyTimer_) varyTimer_->invalidate();
  if (streamTimer_) streamTimer_->invalidate();
}

void InstrumentsInRange::loadFixed(const std::filesystem::path& file) {
  std::error_code ec;
  // Having no file is normal and not an error: all readings then vary or keep their defaults. With
  // `ec` passed, a failed lookup does not throw and counts as no file.
  if (!std::filesystem::exists(file, ec)) return;
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // Tests the file and not `text`: copying an empty file sets the fail bit of `text` only, so an
  // empty file goes on to the parser and gets its own message.
  if (!in) {
    readingsError_ = file.string() + " cannot be read; the readings vary";
    return;
  }
  const std::string body = text.str();
  kit::JsonFault fault;
  const kit::Value parsed = kit::readJson(body, &fault);
  // Tested before the general JSON fault, so that deep nesting is named as such and not as a
  // position in the text.
  if (fault.tooDeep) {
    readingsError_ =
        file.string() + " nests deeper than " + std::to_string(kit::kMaxJsonDepth) + " levels; the readings vary";
    return;
  }
  if (parsed.is_discarded()) {
    readingsError_ = file.string() + " is not valid JSON (" + jsonFault(body, fault.byte) + "); the readings vary";
    return;
  }
  if (!parsed.is_object()) {
    readingsError_ = file.string() + " holds JSON but not an object ({...}); the readings vary";
    return;
  }
  std::vector<std::string> refused;
  for (const Field& f : kFields) {
    const kit::Value* group = kit::find(parsed, f.group);
    const kit::Value* v = group && group->is_object() ? kit::find(*group, f.key) : nullptr;
    // A missing key, a missing group and a group that is not an object are all passed over without
    // an error.
    if (!v) continue;
    if (!v->is_number() || v->get<double>() < f.low || v->get<double>() > f.high) {
      refused.push_back(std::string(f.group) + "." + f.key + " must be a number from " + std::to_string(int(f.low)) +
                        " to " + std::to_string(int(f.high)));
      // One refused value does not stop the rest: the other fields in the file are still fixed.
      continue;
    }
    fixed_[key(f)] = v->get<double>();
  }
  if (refused.empty()) return;
  std::string error;
  // A single refusal reads "glucose.mmolPerLitre must be a number from 1 to 33; it varies";
  // several are joined with semicolons.
  for (const auto& one : refused) error += (error.empty() ? "" : "; ") + one;
  readingsError_ = error + (refused.size() == 1 ? "; it varies" : "; they vary");
}

void InstrumentsInRange::vary() {
  auto value = [this](const Field& f, double normal, double spread) {
    // A fixed value is returned without drawing a random number, so fixing one reading shifts the
    // random sequence the others get from the same seed.
    if (const kit::Value* v = kit::find(fixed_, key(f))) return v->get<double>();
    std::normal_distribution<double> around(normal, spread);
    return std::clamp(around(random_), f.low, f.high);
  };
  Readings& r = readings_;
  r.systolic = static_cast<int>(std::lround(value(kSystolic, 118, 6)));
  // Held at least 20 below the systolic value, which must therefore be set first. This applies to
  // fixed values too: 90 over 80 in the file gives 90 over 70.
  r.diastolic = static_cast<int>(std::lround(std::min(value(kDiastolic, 76, 4), r.systolic - 20.0)));
  r.pulse = static_cast<int>(std::lround(value(kPulse, 72, 5)));
  // Rounded to one decimal, the step the meter's tenths can carry, so readings() shows exactly
  // what is sent: 5.4266 becomes 5.4.
  r.glucose = std::round(value(kGlucose, 5.4, 0.4) * 10) / 10;
  r.saturation = static_cast<int>(std::lround(value(kSaturation, 98, 0.8)));
  r.pulseRate = static_cast<int>(std::lround(value(kPulseRate, 72, 5)));
  r.heartRate = static_cast<int>(std::lround(value(kHeartRate, 75, 5)));
  // A thermometer shows its last measurement until it measures again, and
  // nothing here measures with it: it keeps the one it holds.
  if (!thermometerMeasured_) r.celsius = std::round(value(kCelsius, 36.6, 0.2) * 10) / 10;
  // Set on the first pass, which the constructor makes, so later passes keep that temperature.
  thermometerMeasured_ = true;
  r.weightKg = std::round(value(kWeight, 65.2, 0.4) * 10) / 10;
  r.fatPercent = std::round(value(kFat, 22.5, 0.5) * 10) / 10;
  r.waterPercent = std::round(value(kWater, 55.1, 0.5) * 10) / 10;
  r.muscleKg = std::round(value(kMuscle, 45.2, 0.4) * 10) / 10;
  r.boneKg = std::round(value(kBone, 3.0, 0.1) * 10) / 10;
  r.visceralFat = static_cast<int>(std::lround(value(kVisceral, 7, 0.5)));
  r.calories = static_cast<int>(std::lround(value(kCalories, 1530, 20)));
  const kit::Value* mode = kit::find(fixed_, key(kThermometerMode));
  r.thermometerMode = mode ? static_cast<int>(std::lround(mode->get<double>())) : kBodyMode;
  // New readings reach the instruments only through this call, so it has to follow the last
  // assignment.
  handOver();
}

void InstrumentsInRange::handOver() {
  const Readings& r = readings_;
  // The monitor pumps up, lets down and reports; its result ends the
  // measurement. (A stop, or an idle frame while the measurement still
  // counts as running, would tell the screen that the measurement ended
  // without a reading.) The monitor's clock is its own: its minute is picked
  // so that no checksum byte reads as the frame's end marker FE.
  int minute = 0;
  // Tries minutes until byte 21 is not FE, stopping at 59 at the latest. The frame handed over
  // below is built from the same arguments, so the two calls must be changed together.
  while (minute < 59 &&
         BloodPressureMonitorSimulator::sppleResult(static_cast<uint8_t>(r.systolic), static_cast<uint8_t>(r.diastolic),
                                                    static_cast<uint8_t>(r.pulse), 2015, 3, 8, 10, minute)[21] == 0xFE)
    ++minute;
  bloodPressure_->setMeasurement(
      {BloodPressureMonitorSimulator::sppleRunning(0x40), BloodPressureMonitorSimulator::sppleRunning(0x90),
       BloodPressureMonitorSimulator::sppleResult(static_cast<uint8_t>(r.systolic), static_cast<uint8_t>(r.diastolic),
                                                  static_cast<uint8_t>(r.pulse), 2015, 3, 8, 10, minute)});
  glucose_->setReadingTenths(static_cast<uint16_t>(std::lround(r.glucose * 10)));
  std::vector<kit::Bytes> recording;
  // Ten frames of 199 samples make 1990 samples, just under 8 seconds at 250 a second. Each frame
  // starts where the last one ended, at frame * 199, so the beat runs on across the joins.
  for (int frame = 0; frame < 10; ++frame) {
    auto pieces =
        chunkFrame(ECGRecorderSimulator::waveFrame(static_cast<uint8_t>(r.heartRate),
                                                   ECGRecorderSimulator::traceSamples(r.heartRate, frame * 199)),
                   20);
    recording.insert(recording.end(), pieces.begin(), pieces.end());
  }
  // Must follow the wave frames, since the recording is sent in the order it is stored.
  recording.push_back(ECGRecorderSimulator::finishInstruction());
  ecg_->setRecording(std::move(recording));
  // Rounded as a whole before it is split, so a product just under 3660 cannot lose a hundredth:
  // 36.6 gives 36 and 60.
  const int hundredths = static_cast<int>(std::lround(r.celsius * 100));
  thermometer_->setReading(static_cast<uint8_t>(r.thermometerMode), static_cast<uint8_t>(hundredths / 100),
                           static_cast<uint8_t>(hundredths % 100));
  BodyScaleSimulator::Body body;
  // The scale takes tenths, so 65.2 kg is 652. Bone mass fits one byte because its range ends at
  // 10 kg, or 100 tenths.
  body.rawWeight = static_cast<uint16_t>(std::lround(r.weightKg * 10));
  body.fat = static_cast<uint16_t>(std::lround(r.fatPercent * 10));
  body.water = static_cast<uint16_t>(std::lround(r.waterPercent * 10));
  body.muscle = static_cast<uint16_t>(std::lround(r.muscleKg * 10));
  body.bone = static_cast<uint8_t>(std::lround(r.boneKg * 10));
  body.visceralFat = static_cast<uint8_t>(r.visceralFat);
  body.calories = static_cast<uint16_t>(r.calories);
  scale_->setBody(body);
}

void InstrumentsInRange::streamOnce() {
  // The oximeter streams once it was told to start; the others answer their
  // commands. A dropped connection ends the pacing until the next start.
  if (!oximeter_->peripheral()->isConnected()) {
    // The timer object stays but is no longer valid, which is what the streaming handler checks
    // before it makes a new one.
    streamTimer_->invalidate();
    return;
  }
  // Reads readings_ on each tick, so a running stream follows vary() without being restarted.
  oximeter_->sendMeasurement(static_cast<uint8_t>(readings_.saturation), static_cast<uint16_t>(readings_.pulseRate), 0);
}

}  // namespace simulators
