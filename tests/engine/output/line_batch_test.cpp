#include <gtest/gtest.h>

#include "engine/output/line_writer.h"

namespace engine::output {
namespace {

// A batch writes its lines as writeLine would, each with its line feed and
// control characters (C1 and the line separators too) as blanks, and an
// empty batch writes nothing.
TEST(LineBatch, WritesItsLinesAsSingleLinesWould) {
  testing::internal::CaptureStdout();
  StandardOutput out;
  LineBatch batch(out);
  batch.flush();
  batch.add("info depth 1");
  batch.add("info string a\nbestmove e2e4\r");
  batch.flush();
  batch.flush();
  batch.add("info depth 2\xC2\x85readyok\xE2\x80\xA8uciok");
  batch.flush();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "info depth 1\ninfo string a bestmove e2e4 \ninfo depth 2 readyok uciok\n");
}

}  // namespace
}  // namespace engine::output
