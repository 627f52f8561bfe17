// links: kit_foundation
// The value readers every model runs on each reply member, and the date
// texts the record screens format by the thousand.
#include <benchmark/benchmark.h>

#include "kit/foundation/date_formatter.h"
#include "kit/foundation/text.h"
#include "kit/foundation/value.h"

namespace {

const kit::Value& reply() {
  static const kit::Value v = kit::Value::parse(R"({
    "result": true, "code": "0",
    "dataJson": {"id": 1024, "highPressure": "128", "lowPressure": 82.5, "pulse": null,
                 "measureTime": "2015-03-08 10:00:00", "remark": "饭后"}})");
  return v;
}

void BM_ObjectForKey(benchmark::State& state) {
  const kit::Value& data = reply()["dataJson"];
  for (auto _ : state) benchmark::DoNotOptimize(kit::find(data, "measureTime"));
}
BENCHMARK(BM_ObjectForKey);

void BM_ObjectForKeyOfNull(benchmark::State& state) {
  const kit::Value& pulse = reply()["dataJson"]["pulse"];
  for (auto _ : state) benchmark::DoNotOptimize(kit::objectForKey(pulse, "value"));
}
BENCHMARK(BM_ObjectForKeyOfNull);

void BM_IntegerValueOfText(benchmark::State& state) {
  const kit::Value& v = reply()["dataJson"]["highPressure"];
  for (auto _ : state) benchmark::DoNotOptimize(kit::integerValue(v));
}
BENCHMARK(BM_IntegerValueOfText);

void BM_DoubleValueOfNumber(benchmark::State& state) {
  const kit::Value& v = reply()["dataJson"]["lowPressure"];
  for (auto _ : state) benchmark::DoNotOptimize(kit::doubleValue(v));
}
BENCHMARK(BM_DoubleValueOfNumber);

void BM_StringValueOfNumber(benchmark::State& state) {
  const kit::Value& v = reply()["dataJson"]["lowPressure"];
  for (auto _ : state) benchmark::DoNotOptimize(kit::stringValue(v));
}
BENCHMARK(BM_StringValueOfNumber);

void BM_StringValueOfText(benchmark::State& state) {
  const kit::Value& v = reply()["dataJson"]["remark"];
  for (auto _ : state) benchmark::DoNotOptimize(kit::stringValue(v));
}
BENCHMARK(BM_StringValueOfText);

void BM_WireDateText(benchmark::State& state) {
  double t = 1425780000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kit::wireDateText(kit::Date(t), "yyyy-MM-dd HH:mm:ss"));
    t += 61;
  }
}
BENCHMARK(BM_WireDateText);

void BM_WireDateParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kit::wireDate("2015-03-08 10:00:00", "yyyy-MM-dd HH:mm:ss"));
}
BENCHMARK(BM_WireDateParse);

void BM_Utf16Length(benchmark::State& state) {
  std::string text = "Kestova健康 blood pressure 血压 128/82";
  for (auto _ : state) benchmark::DoNotOptimize(kit::utf16Length(text));
}
BENCHMARK(BM_Utf16Length);

}  // namespace
