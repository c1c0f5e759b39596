#include "io/output_file.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"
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
  // Small writes across the buffer's edge, room reserved, then one write
  // larger than the buffer.
  for (int i = 0; i < 5000; ++i) {
    const std::string line = std::to_string(i) + std::string(80, 'x') + "\n";
    output.write(line);
    expected += line;
  }
  // Room built in place, up to the whole buffer, after writes that leave
  // part of a page behind.
  for (const std::size_t room :
       {std::size_t{100}, OutputFile::kBufferSize - 3000, std::size_t{5000},
        OutputFile::kBufferSize, std::size_t{1}}) {
    const std::string text(room, static_cast<char>('a' + room % 26));
    text.copy(output.reserve(room), room);
    output.commit(room);
    output.write("+\n");
    expected += text + "+\n";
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
