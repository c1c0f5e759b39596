#ifndef SURFMEND_SCAN_MESSAGES_H_
#define SURFMEND_SCAN_MESSAGES_H_

#include <cstdio>
#include <string>

// What surfmend-scan prints of its own, exactly as printed. What it reports
// from a file's scan is surfmend's own text.
namespace surfmend::messages {

// In an error report.
inline constexpr char kNotWritten[] = ", not written";
// After kNotWritten, with the target, when a file stands there.
inline constexpr char kEarlierCopyRemains[] = "; an earlier copy remains at ";
inline constexpr char kCannotReadFolder[] = "Unable to read folder %s.";
inline constexpr char kNotAStoredFile[] =
    "%s is not a stored file; surfmend-scan reads stored files only "
    "(surfmend itself reads streams).";
inline constexpr char kCannotStartWorker[] = "Unable to start a scan.";
inline constexpr char kWorkerExited[] =
    "Scan ended abnormally, with status %u.";
inline constexpr char kWorkerSignalled[] =
    "Scan ended abnormally, by signal %u.";
inline constexpr char kWorkerEndUnknown[] =
    "Scan ended abnormally, in a way the system did not tell.";

// The last line of --repair-into's text report.
inline constexpr char kRepairSummary[] = "%ld repaired, %ld copied, %ld %s\n";
// Before its line end, when any file was damaged.
inline constexpr char kDamagedSummary[] = ", %ld damaged";

// On standard error, before the usage line; then the scan ends with
// status 2.
inline constexpr char kUnknownOption[] = "surfmend-scan: unknown option %s\n";
inline constexpr char kBadJobs[] =
    "surfmend-scan: --jobs takes a number from 1 to %d\n";
inline constexpr char kNoPath[] = "surfmend-scan: no PATH given\n";
inline constexpr char kNoRepairFolder[] =
    "surfmend-scan: --repair-into takes a folder\n";
inline constexpr char kOnePlaceTwice[] =
    "surfmend-scan: %s and %s would both be written to %s\n";
inline constexpr char kRepairFolderIsScanned[] =
    "surfmend-scan: --repair-into %s is or holds the PATH %s\n";
inline constexpr char kRepairFolderInScanned[] =
    "surfmend-scan: --repair-into %s lies inside the PATH %s\n";
// The line after either of those two.
inline constexpr char kRepairFolderBeside[] =
    "surfmend-scan: give a folder beside them instead, such as %s\n";
inline constexpr char kUsage[] =
    "Usage: surfmend-scan [--json] [--jobs N] [--repair-into DIR] PATH...\n";
inline constexpr char kCannotWriteReport[] =
    "surfmend-scan: unable to write the report\n";
inline constexpr char kScanOutOfMemory[] = "surfmend-scan: out of memory\n";
inline constexpr char kCannotMakeRepairFolder[] =
    "surfmend-scan: unable to make folder %s\n";
inline constexpr char kScanScratchFailed[] =
    "surfmend-scan: unable to use temporary storage\n";

// One of the texts above with its conversions filled in.
template <typename... Values>
std::string formatted(const char* format, Values... values) {
  const int length = std::snprintf(nullptr, 0, format, values...);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  std::snprintf(text.data(), text.size() + 1, format, values...);
  return text;
}

}  // namespace surfmend::messages

#endif  // SURFMEND_SCAN_MESSAGES_H_
