// libFuzzer target: the whole pipeline (load, repair, write) on one input,
// as surfmend-scan's worker runs it, with the report decoded from the
// worker's records in both forms; and the same input taken as a worker's
// record stream. Only signals, sanitizer reports and timeouts
// are findings; the tool's own fatal exits come back here as RunEnded.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/run_ended.h"
#include "iges/iges_file.h"
#include "platform/unique_fd.h"
#include "platform/worker_pool.h"
#include "scan/scan_report.h"
#include "scan/scan_worker.h"
#include "scan/worker_protocol.h"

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

bool fitsInTime(surfmend::IgesFile& file) {
  return declaredParameterLines(file) <= kMaxDeclaredLines;
}

class BytesKept final : public surfmend::worker_protocol::ByteSink {
 public:
  void write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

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

// Both forms of the report, so that their code runs on every finding.
std::size_t formatted(const surfmend::ScanReport& report) {
  return surfmend::jsonReport(report).size() +
         surfmend::textReport(report).size();
}

// The input as the bytes a worker wrote, cut in two where its first byte
// says, with each way a worker can end.
void decodeAsRecords(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = size == 0 ? 0 : data[0] % size;
  for (const std::uint32_t status : {0U, 1U}) {
    surfmend::worker_protocol::ReportDecoder decoder("fuzz input");
    decoder.feed(bytes.substr(0, cut));
    decoder.feed(bytes.substr(cut));
    static_cast<void>(formatted(
        decoder.finish(true, {surfmend::WorkerEnd::Way::kExited, status})));
  }
  static_cast<void>(surfmend::jsonString(bytes).size());
}

// What a scan's worker writes when it scans the input, in process: the
// real pipeline and record writer, then the real decoder and both forms of
// the report.
void scanInProcess(const std::uint8_t* data, std::size_t size) {
  surfmend::UniqueFd input = inputHolding(data, size);
  if (!input.valid()) return;
  const std::string path = "/proc/self/fd/" + std::to_string(input.get());
  BytesKept bytes;
  std::uint32_t status = 0;
  try {
    surfmend::IgesFile file;
    static_cast<void>(
        surfmend::scanFile(path.c_str(), file, bytes, fitsInTime));
  } catch (const surfmend::fuzzing::RunEnded& ended) {
    // A fatal exit of the tool: an answer, not a finding.
    status = static_cast<std::uint32_t>(ended.status);
  }
  surfmend::worker_protocol::ReportDecoder decoder(path);
  decoder.feed(bytes.text);
  static_cast<void>(formatted(
      decoder.finish(true, {surfmend::WorkerEnd::Way::kExited, status})));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  scanInProcess(data, size);
  decodeAsRecords(data, size);
  return 0;
}
