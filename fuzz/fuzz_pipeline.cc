// libFuzzer target: the whole pipeline (load, repair, write) on one input,
// with surfmend-scan's report on it in both forms, and the same input taken
// as a worker's record stream. Only signals, sanitizer reports and timeouts
// are findings; the tool's own fatal exits come back here as RunEnded.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "entities/repair_pass.h"
#include "fuzz/run_ended.h"
#include "iges/iges_file.h"
#include "io/diagnostics.h"
#include "io/input_stream.h"
#include "io/output_file.h"
#include "io/unique_fd.h"
#include "scan/scan_report.h"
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

// What a scan's worker learns of the run, kept in a report as the scanner
// keeps it.
class ReportingRun final : public surfmend::MessageSink,
                           public surfmend::RepairObserver {
 public:
  surfmend::ScanReport report;

  void warningText(std::string_view text) override {
    report.addWarningText(text);
  }
  void fatalText(std::string_view text) override { report.error = text; }
  void progressText(std::string_view /*text*/) override {}
  void trimmedSurface(int /*sequence*/) override { ++report.trimmedSurfaces; }
  void repaired(int sequence, int formerPointer) override {
    report.repairs.push_back({sequence, formerPointer});
  }
  void leftUnchanged(int sequence) override {
    report.leftUnchanged.push_back(sequence);
  }
};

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
    static_cast<void>(formatted(decoder.finish(true, true, status)));
  }
  static_cast<void>(surfmend::jsonString(bytes).size());
}

void runPipeline(const std::uint8_t* data, std::size_t size,
                 ReportingRun& run) {
  surfmend::UniqueFd input = inputHolding(data, size);
  if (!input.valid()) return;
  surfmend::IgesFile file;
  surfmend::InputStream stream;
  stream.adopt(std::move(input), "fuzz input");
  file.load(stream);
  run.report.trimmedSurfaces = 0;
  if (surfmend::repairOuterBoundaries(file, &run) <= 0) return;
  if (declaredParameterLines(file) > kMaxDeclaredLines) return;
  surfmend::OutputFile output;
  output.adopt(surfmend::UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC)));
  file.writeFile(output);
  output.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  ReportingRun run;
  run.report.file = "fuzz input";
  surfmend::routeMessagesTo(&run);
  try {
    runPipeline(data, size, run);
    run.report.result = run.report.repairs.empty()
                            ? surfmend::ScanResult::kSound
                            : surfmend::ScanResult::kRepairNeeded;
  } catch (const surfmend::fuzzing::RunEnded&) {
    // A fatal exit of the tool: an answer, not a finding.
    run.report.result = surfmend::ScanResult::kError;
  }
  surfmend::routeMessagesTo(nullptr);
  static_cast<void>(formatted(run.report));
  decodeAsRecords(data, size);
  return 0;
}
