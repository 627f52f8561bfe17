// links: reminders
// Loading an address book of 5,000 cards from its vCard file as the
// contacts picker does: the file read and parsed, every name's pinyin
// initial, the numbers cleaned into sections, the keys sorted.
// Target: under 25 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kit/foundation/paths.h"
#include "kit/runtime/run_loop.h"
#include "reminders/KSPickContactPhoneTableViewController.h"

namespace {

void writeBook(const std::filesystem::path& file) {
  static const char* const family[] = {"张", "王", "李", "赵", "陈", "曾", "单", "刘", "黄", "周"};
  static const char* const given[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "洋", "艳"};
  std::ofstream out(file);
  for (int i = 0; i < 5000; ++i) {
    out << "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    if (i % 50 == 0) out << "FN:Guest " << i << "\r\n";
    else if (i % 97 != 0) out << "FN:" << family[i % 10] << given[(i / 10) % 10] << given[i % 7] << "\r\n";
    out << "TEL;TYPE=CELL:138-" << 1000 + i % 9000 << "-" << 1000 + (i * 7) % 9000 << "\r\n";
    if (i % 3 == 0) out << "TEL;TYPE=HOME:+86 571 8" << 100 + i % 900 << " " << 1000 + i % 9000 << "\r\n";
    out << "END:VCARD\r\n";
  }
}

void BM_LoadFiveThousandContacts(benchmark::State& state) {
  std::string folder = (std::filesystem::temp_directory_path() / "kestova-bench-XXXXXX").string();
  if (!::mkdtemp(folder.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  kit::paths::setDataRoot(folder);
  writeBook(std::filesystem::path(folder) / "Contacts.vcf");
  // The load hands its sections over on the main queue: this thread takes it.
  kit::RunLoop::main().reset();
  auto picker = std::make_shared<KSPickContactPhoneTableViewController>();
  for (auto _ : state) {
    picker->initContactListWithCompletedBlock({});
    benchmark::DoNotOptimize(picker->allContactsDictAllKey());
  }
  size_t rows = 0;
  for (const auto& [key, list] : picker->allContactsDict()) rows += list.size();
  state.counters["rows"] = static_cast<double>(rows);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_LoadFiveThousandContacts)->Unit(benchmark::kMillisecond);

}  // namespace
