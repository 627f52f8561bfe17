// Posts one service call through the program's KSNetController to the host
// it is given, then uploads the error report that failure left, and exits
// with both still alive, as the application does. Arguments: the host and
// a data root. Exit status 0 once both were answered (even with errors).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/KSDataBaseUpGrade.h"
#include "core/KSErrorReportModel.h"
#include "core/KSNetController.h"
#include "kit/foundation/paths.h"
#include "kit/foundation/shared.h"
#include "kit/runtime/run_loop.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  kit::paths::setDataRoot(argv[2]);
  const std::string host = argv[1];
  kit::SharedInstance<KSNetController>::get([host] { return std::make_shared<KSNetController>(host); });
  std::make_shared<KSDataBaseUpGrade>()->checkUpGradeDataBase();
  auto& loop = kit::RunLoop::main();
  bool answered = false;
  KSNetController::sharedInstance()->postHttpsWithAPI(Api::Login, {{"loginName", "13800000000"}},
                                                      [&](const kit::Value&, const kit::OptError& error) {
                                                        if (error)
                                                          std::printf("%s\n", error->localizedDescription.c_str());
                                                        answered = true;
                                                      });
  if (!loop.runUntil([&] { return answered; }, 60)) return 3;
  auto reports = KSErrorReportModel::sharedInstance();
  if (!loop.runUntil([&] { return reports->errorReportsCount() > 0; }, 60)) return 4;
  reports->reportsSubmit();
  // The upload fails as the call did, and the report stays for a later try.
  if (!loop.runUntil([] { return kit::HttpClient::shared()->activeCount() == 0; }, 60)) return 5;
  loop.runUntilIdle();
  std::exit(0);
}
