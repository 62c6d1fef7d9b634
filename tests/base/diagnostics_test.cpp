#include "base/diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zor {
namespace {

using Lines = std::vector<std::string>;

TEST(Diagnostics, ACaptureTakesTheLinesWhileItLivesAndHandsBackToTheOneBefore) {
  testing::internal::CaptureStderr();
  {
    TDiagnosticCapture outer;
    WriteDiagnostic("first");
    {
      TDiagnosticCapture inner;
      WriteDiagnostic("second");
      EXPECT_EQ(inner.Lines(), Lines{"second"});
    }
    WriteDiagnostic("third");
    EXPECT_EQ(outer.Lines(), (Lines{"first", "third"}));
  }
  WriteDiagnostic("to the stream");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "to the stream\n");
}

}  // namespace
}  // namespace zor
