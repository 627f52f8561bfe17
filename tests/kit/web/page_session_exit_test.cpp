#include <gtest/gtest.h>

#include <string>

#include "child_program.h"

namespace {

// The window closed at each stage of a page's load, and the program with
// it: the threads the page's session started go on past the program's
// objects and must use none of them. Under AddressSanitizer a use of one
// freed ends the program with a report and no clean exit.
TEST(PageSessionExitTest, ClosingAtEveryStageOfALoadExitsCleanly) {
  for (const char* stage : {"opening", "starting", "loading", "shown", "updating"}) {
    SCOPED_TRACE(stage);
    const kstest::ChildOutcome child = kstest::runChild(KS_SESSION_EXIT_PROGRAM, {stage});
    EXPECT_TRUE(child.exitedWith(0)) << "status " << child.status << ":\n" << child.output;
  }
}

}  // namespace
