// The entry point of every test program. CTest runs a program's tests in
// batches, one process per batch (cmake/TestBatches.cmake); when
// KS_TEST_RESULTS_DIR is set, each finished test leaves its verdict and
// failure messages there, and a marker tells that the program ran to its end.
#include <gmock/gmock.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A test's file name: its full name with the characters a path cannot hold replaced.
std::string resultFileName(const testing::TestInfo& info) {
  std::string name = std::string(info.test_suite_name()) + "." + info.name();
  for (char& c : name) {
    if (c == '/') c = '%';
  }
  return name + ".result";
}

class ResultFiles : public testing::EmptyTestEventListener {
 public:
  explicit ResultFiles(std::filesystem::path dir) : dir_(std::move(dir)) {}

  void OnTestStart(const testing::TestInfo&) override { start_ = std::chrono::steady_clock::now(); }

  void OnTestEnd(const testing::TestInfo& info) override {
    const testing::TestResult& result = *info.result();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
    std::ofstream out(dir_ / resultFileName(info), std::ios::trunc);
    out << (result.Failed() ? "FAIL" : result.Skipped() ? "SKIP" : "PASS") << ' ' << ms.count() << " ms\n";
    for (int i = 0; i < result.total_part_count(); ++i) {
      const testing::TestPartResult& part = result.GetTestPartResult(i);
      if (part.failed() || part.skipped()) {
        out << (part.file_name() ? part.file_name() : "unknown file") << ':' << part.line_number() << ": "
            << part.summary() << '\n';
      }
    }
  }

  void OnTestProgramEnd(const testing::UnitTest&) override { std::ofstream(dir_ / "complete") << "complete\n"; }

 private:
  std::filesystem::path dir_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  if (const char* dir = std::getenv("KS_TEST_RESULTS_DIR"); dir && *dir) {
    testing::UnitTest::GetInstance()->listeners().Append(new ResultFiles(dir));
  }
  return RUN_ALL_TESTS();
}
