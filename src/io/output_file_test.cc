#include "io/output_file.h"

#include <string>

#include <gtest/gtest.h>

#include "io/platform.h"
#include "support/test_support.h"

namespace surfmend {
namespace {

using testing_support::readFile;
using testing_support::tempPath;

TEST(OutputFileTest, WritesOfEverySizeArriveInOrder) {
  const std::string path = tempPath(".out");
  OutputFile output;
  output.adopt(UniqueFd(platform::openForWriting(path.c_str())));
  std::string expected;
  // Small writes across the buffer's edge, then one larger than the buffer.
  for (int i = 0; i < 5000; ++i) {
    const std::string line = std::to_string(i) + std::string(80, 'x') + "\n";
    output.write(line);
    expected += line;
  }
  const std::string big(OutputFile::kBufferSize * 2 + 17, 'b');
  output.write(big);
  expected += big;
  output.write("end");
  expected += "end";
  EXPECT_TRUE(output.close());
  EXPECT_EQ(readFile(path), expected);
}

TEST(OutputFileTest, FailureIsReportedByClose) {
  if (!testing_support::fileExists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full here: full-device case skipped";
  }
  OutputFile full;
  full.adopt(UniqueFd(platform::openForWriting("/dev/full")));
  full.write("a line that cannot be written\n");
  EXPECT_FALSE(full.close());

  OutputFile closed;  // No descriptor at all.
  closed.write("x");
  EXPECT_FALSE(closed.close());
}

}  // namespace
}  // namespace surfmend
