// links: kit_foundation
// The value readers every model runs on each reply member, the date texts
// the record screens format by the thousand, and the JSON reader over texts
// of one size in different shapes (one object of many keys, many numbers,
// many small objects, one long text), which should each cost about the same.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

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

// About 4 MB of JSON text in one of four shapes: 0 an object of 200,000
// keys, 1 an array of 200,000 numbers, 2 10,000 objects of 20 keys, 3 one
// text. Members and numbers take 20 bytes each.
std::string jsonShape(int shape) {
  std::string text;
  text.reserve(4200000);
  char member[32];
  auto members = [&](int from, int count) {
    for (int i = from; i < from + count; ++i) {
      std::snprintf(member, sizeof member, "%s\"k%010d\":%d", i == from ? "" : ",", i, 10000 + i % 90000);
      text += member;
    }
  };
  switch (shape) {
    case 0:
      text += '{';
      members(0, 200000);
      text += '}';
      break;
    case 1:
      text += '[';
      for (int i = 0; i < 200000; ++i) {
        std::snprintf(member, sizeof member, "%s%.13f", i ? "," : "", 12345.0 + i / 7.0);
        text += member;
      }
      text += ']';
      break;
    case 2:
      text += '[';
      for (int i = 0; i < 10000; ++i) {
        text += i ? ",{" : "{";
        members(i * 20, 20);
        text += '}';
      }
      text += ']';
      break;
    default: text = '"' + std::string(4000000, 'a') + '"';
  }
  return text;
}

void BM_ReadJson(benchmark::State& state) {
  const std::string text = jsonShape(int(state.range(0)));
  for (auto _ : state) {
    kit::Value v = kit::readJson(text);
    if (v.is_discarded()) state.SkipWithError("not read");
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  static const char* const kNames[] = {"200000 keys", "200000 numbers", "10000 objects of 20 keys", "one 4 MB text"};
  state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_ReadJson)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
