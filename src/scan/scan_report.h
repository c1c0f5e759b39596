#ifndef SURFMEND_SCAN_SCAN_REPORT_H_
#define SURFMEND_SCAN_SCAN_REPORT_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "entities/repair_pass.h"
#include "scan/spooled_list.h"

namespace surfmend {

// What a scan found in one file. kDamaged: surfmend read it to its end,
// but it does not read as a whole exchange file (it ends without a
// Terminate line, or its Global section gives no delimiters): a text, an
// image, a file cut short. Such a file is never sound.
enum class ScanResult { kRepairNeeded, kSound, kDamaged, kError };

// The warning that makes a file damaged, when `warning` (one line, without
// its line end) is one: surfmend's own message for a file cut short or
// whose Global section is refused.
bool isDamageWarning(std::string_view warning);

struct RepairFound {
  int sequence = 0;       // The entity's DE.
  int formerPointer = 0;  // PTO as the file holds it.
};

struct UnchangedFound {
  int sequence = 0;  // The entity's DE.
  UnchangedReason reason = UnchangedReason::kCountsExceedData;
};

// The report on one file: what surfmend would do with it, found the way
// surfmend finds it. An error report carries only the warnings printed
// before the error, and the error; its counts are unknown. However many
// entities a file lists, a report holds a bounded part of them in memory
// when its lists are given a spool.
struct ScanReport {
  // At most this many warnings are kept for one file; the rest are
  // counted. A damaged file can warn once for every entry it holds.
  static constexpr long kMostWarnings = 10000;

  std::string file;
  ScanResult result = ScanResult::kError;
  std::int64_t entities = -1;  // -1: unknown.
  std::int64_t trimmedSurfaces = -1;
  SpooledList<RepairFound> repairs;
  // Entities surfmend does not touch although they need the repair.
  SpooledList<UnchangedFound> leftUnchanged;
  // The warnings as surfmend prints them, each line ending in "\n".
  std::string warningText;
  long warningCount = 0;
  long warningsOmitted = 0;
  std::string error;  // The fatal message, without its line end.
  // For kDamaged: the first warning that says so.
  std::string damage;
  // With --repair-into: where the file goes, and whether it was written
  // there (repaired, or copied when sound).
  std::string target;
  bool written = false;
  // Not written, and an earlier run's copy stands at the target.
  bool stale = false;

  // Takes text that surfmend would have printed on standard error.
  void addWarningText(std::string_view text);
  // The warnings, one a line, without their line ends.
  std::vector<std::string_view> warnings() const;
};

// Takes a report's text, a piece at a time.
using TextSink = std::function<void(std::string_view piece)>;

// One line and the warnings below it, indented:
//   a.igs: repair needed: 2 trimmed surfaces (DE 31, 45)
//   b.igs: sound: 12 trimmed surfaces
//   c.igs: error: Unable to read file c.igs.
//   d.igs: damaged: Warning, the file ends without a Terminate line; ...
// or, with a target (--repair-into):
//   a.igs: repaired: 2 trimmed surfaces (DE 31, 45) -> out/a.igs
//   b.igs: sound: copied -> out/b.igs
//   c.igs: error: Unable to read file c.igs., not written
// and, when an earlier run's copy stands at a file's place that was not
// written, "; an earlier copy remains at out/c.igs" after "not written".
std::string textReport(const ScanReport& report);
void writeTextReport(const ScanReport& report, const TextSink& sink);
// One JSON object on one line, ending in "\n". With a target it has
// "written": the target when the file was written, else null, and
// "stale": whether an earlier copy stands at a target not written. A
// damaged file's record has "damage": the warning that says why. A name that
// is not valid UTF-8 (the file's, the written one's) also comes whole, as
// "file_bytes" or "written_bytes" at the end: its bytes in base64.
std::string jsonReport(const ScanReport& report);
void writeJsonReport(const ScanReport& report, const TextSink& sink);
// `text` as a JSON string, quotes included. Each byte that is not part of
// valid UTF-8 becomes U+FFFD.
std::string jsonString(std::string_view text);

// `bytes` in base64 (RFC 4648), padded.
std::string base64(std::string_view bytes);

// Why surfmend leaves an entity unchanged, as the JSON report gives it.
inline constexpr char kCountsExceedDataReason[] =
    "more pointers than its data can hold";
inline constexpr char kUnboundedSurfaceReason[] =
    "lies on an unbounded surface";

}  // namespace surfmend

#endif  // SURFMEND_SCAN_SCAN_REPORT_H_
