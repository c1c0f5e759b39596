// The floor for this design: the data movement that surfmend's phases
// require and nothing else, through the same plumbing. It splits the lines
// of a generated file (80 columns, LF or CR LF), spools each pair of D
// lines as one fixed-size slot and each P line as one 64-character record
// into two scratch stores, reads both back in order and writes every line
// again with a new sequence number. Nothing is parsed, checked or repaired,
// so the output has the size of a repaired file but not its contents.
// Usage: surfmend_data_movement INPUT OUTPUT
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "iges/running_number.h"
#include "io/input_stream.h"
#include "io/output_file.h"
#include "io/scratch_store.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace {

using surfmend::InputStream;
using surfmend::OutputFile;
using surfmend::RunningNumber;
using surfmend::ScratchStore;

constexpr std::size_t kLine = 80;
constexpr std::size_t kData = 72;
constexpr std::size_t kParameterColumns = 64;
// As large as a directory entry's slot.
constexpr std::size_t kSlot = 72;

// The next line of at most 80 characters, without its line end; empty at
// the end of the input. Whole lines are found in the buffer by one scan.
std::string_view nextLine(InputStream& input, std::array<char, kLine>& line) {
  if (input.bufferedCount() > kLine + 1) {
    const char* const data = input.buffered();
    const void* const end = std::memchr(data, '\n', kLine + 2);
    if (end != nullptr) {
      std::size_t length =
          static_cast<std::size_t>(static_cast<const char*>(end) - data);
      input.skip(length + 1);
      if (length > 0 && data[length - 1] == '\r') --length;
      return {data, std::min(length, kLine)};
    }
  }
  std::size_t length = 0;
  for (int c = input.get(); c != InputStream::kEnd; c = input.get()) {
    if (c == '\r') continue;
    if (c == '\n') break;
    if (length < kLine) line[length++] = static_cast<char>(c);
  }
  return {line.data(), length};
}

// One output line, built in place: `data` blank-filled to 72 columns, the
// section letter, the sequence number and the line end.
void writeLine(OutputFile& output, std::string_view data, char letter,
               RunningNumber& number, std::string_view lineEnd) {
  constexpr std::size_t kRoom = 128;
  number.increment();
  char* const out = output.reserve(kRoom);
  std::memcpy(out, data.data(), data.size());
  std::memset(out + data.size(), ' ', kData - data.size());
  out[kData] = letter;
  std::size_t length = kData + 1;
  length += number.text().copy(out + length, kRoom - length);
  length += lineEnd.copy(out + length, kRoom - length);
  output.commit(length);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT\n", argv[0]);
    return 2;
  }
  InputStream input;
  if (!input.open(argv[1])) return 1;
  ScratchStore directory;
  ScratchStore parameters;
  directory.create();
  parameters.create();

  std::array<char, kLine> line{};
  std::array<char, kSlot> slot{};
  bool firstOfPair = true;
  for (std::string_view text = nextLine(input, line); !text.empty();
       text = nextLine(input, line)) {
    if (text.size() < kLine) continue;
    if (text[kData] == 'D') {
      // Half of each D line makes the slot, as the parsed fields would.
      text.copy(slot.data() + (firstOfPair ? 0 : kSlot / 2), kSlot / 2);
      if (!firstOfPair) directory.write(slot.data(), slot.size());
      firstOfPair = !firstOfPair;
    } else if (text[kData] == 'P') {
      parameters.write(text.data(), kParameterColumns);
    }
  }

  OutputFile output;
  output.adopt(surfmend::UniqueFd(surfmend::platform::openForWriting(argv[2])));
  const std::string_view lineEnd = surfmend::platform::lineEnd();
  RunningNumber directoryNumber(7);
  directory.seek(0);
  while (directory.read(slot.data(), slot.size()) == slot.size()) {
    writeLine(output, {slot.data(), kSlot}, 'D', directoryNumber, lineEnd);
    writeLine(output, {slot.data(), kSlot}, 'D', directoryNumber, lineEnd);
  }
  RunningNumber parameterNumber(7);
  std::array<char, kParameterColumns> record{};
  parameters.seek(0);
  while (parameters.read(record.data(), record.size()) == record.size()) {
    writeLine(output, {record.data(), record.size()}, 'P', parameterNumber,
              lineEnd);
  }
  return output.close() ? 0 : 1;
}
