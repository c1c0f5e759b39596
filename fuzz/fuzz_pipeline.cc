// libFuzzer target: the whole pipeline (load, repair, write) on one input.
// Only signals, sanitizer reports and timeouts are findings; the tool's own
// fatal exits come back here as RunEnded.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "entities/repair_pass.h"
#include "fuzz/run_ended.h"
#include "iges/iges_file.h"
#include "io/input_stream.h"
#include "io/output_file.h"
#include "io/unique_fd.h"

namespace {

// The writer honours every line count the directory declares, blank lines
// included, so a few bytes can ask for gigabytes of output: time in
// proportion to the output, not the input. Such inputs are not written.
constexpr long kMaxDeclaredLines = 1000000;

long declaredParameterLines(surfmend::IgesFile& file) {
  long lines = 0;
  surfmend::DirectoryEntry entry;
  file.rewindEntries();
  for (int s = file.nextEntry(); s != 0; s = file.nextEntry()) {
    file.readEntry(s, entry);
    if (entry.parameterLineCount > 0) lines += entry.parameterLineCount;
  }
  return lines;
}

surfmend::UniqueFd inputHolding(const std::uint8_t* data, std::size_t size) {
  surfmend::UniqueFd fd(::memfd_create("surfmend-fuzz", MFD_CLOEXEC));
  for (std::size_t done = 0; fd.valid() && done < size;) {
    const ssize_t written = ::write(fd.get(), data + done, size - done);
    if (written <= 0) return surfmend::UniqueFd();
    done += static_cast<std::size_t>(written);
  }
  if (fd.valid()) ::lseek(fd.get(), 0, SEEK_SET);
  return fd;
}

void runPipeline(const std::uint8_t* data, std::size_t size) {
  surfmend::UniqueFd input = inputHolding(data, size);
  if (!input.valid()) return;
  surfmend::IgesFile file;
  surfmend::InputStream stream;
  stream.adopt(std::move(input), "fuzz input");
  file.load(stream);
  if (surfmend::repairOuterBoundaries(file) <= 0) return;
  if (declaredParameterLines(file) > kMaxDeclaredLines) return;
  surfmend::OutputFile output;
  output.adopt(surfmend::UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC)));
  file.writeFile(output);
  output.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  try {
    runPipeline(data, size);
  } catch (const surfmend::fuzzing::RunEnded&) {
    // A fatal exit of the tool: an answer, not a finding.
  }
  return 0;
}
