#ifndef SURFMEND_SCAN_WORKER_PROTOCOL_H_
#define SURFMEND_SCAN_WORKER_PROTOCOL_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/worker_pool.h"
#include "scan/scan_report.h"

// A worker scans one file and tells the scan what it found as a stream of
// records on its standard output: one letter, the length of the payload
// in decimal, ':' and the payload.
//   H "1"            the first record: a worker of this protocol
//   W text           text surfmend would print on standard error
//   R "de pto"       an entity that needs the repair
//   U "de why"       an entity that surfmend leaves unchanged, and why
//                    (UnchangedReason's number)
//   F text           the fatal message; the worker then ends with status 1
//   S "ent trimmed"  the last record of a scan that ran to its end
namespace surfmend::worker_protocol {

inline constexpr char kHello = 'H';
inline constexpr char kWarning = 'W';
inline constexpr char kRepair = 'R';
inline constexpr char kLeftUnchanged = 'U';
inline constexpr char kFatal = 'F';
inline constexpr char kSummary = 'S';
inline constexpr char kVersion[] = "1";

// Where a worker's bytes go.
class ByteSink {
 public:
  virtual void write(std::string_view bytes) = 0;

 protected:
  ~ByteSink() = default;
};

// A descriptor, the worker's standard output in a scan. Failed writes are
// dropped: a scan that has gone has nobody to tell.
class DescriptorSink final : public ByteSink {
 public:
  explicit DescriptorSink(int descriptor) : fd(descriptor) {}
  void write(std::string_view bytes) override;

 private:
  int fd;
};

// Writes records to a sink through a buffer.
class RecordWriter {
 public:
  explicit RecordWriter(ByteSink& destination) : sink(destination) {}
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  void record(char tag, std::string_view payload);
  void flush();

 private:
  void append(std::string_view bytes);

  ByteSink& sink;
  std::array<char, 65536> buffer{};
  std::size_t fill = 0;
};

// Builds the report on one file from the bytes a worker wrote, fed as they
// arrive, and its end.
class ReportDecoder {
 public:
  // The report's lists go to `spool` past their first chunk; with none,
  // they stay in memory.
  explicit ReportDecoder(std::string file, ChunkSpool* spool = nullptr) {
    report.file = std::move(file);
    report.repairs = SpooledList<RepairFound>(spool);
    report.leftUnchanged = SpooledList<UnchangedFound>(spool);
  }

  void feed(std::string_view bytes);
  // Takes what the worker wrote on its standard error, which surfmend's
  // pipeline never does: a crash's or a sanitizer's words. They become the
  // report's last warnings, the first kMostErrorOutput bytes of them.
  void feedErrorOutput(std::string_view bytes);
  // The report once the worker ended: as `end` says, or with `started`
  // false when none could be started.
  ScanReport finish(bool started, const WorkerEnd& end);
  // Whether the worker has told how its scan ended: its summary, or the
  // error that ended it.
  bool toldItsEnd() const { return summary || fatal; }

 private:
  void take(char tag, std::string_view payload);
  void malformed() { isMalformed = true; }

  static constexpr std::size_t kMostErrorOutput = 65536;

  ScanReport report;
  std::string pending;
  std::string errorOutput;
  bool hello = false;
  bool summary = false;
  bool fatal = false;
  bool isMalformed = false;
};

}  // namespace surfmend::worker_protocol

#endif  // SURFMEND_SCAN_WORKER_PROTOCOL_H_
