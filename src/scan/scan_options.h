#ifndef SURFMEND_SCAN_SCAN_OPTIONS_H_
#define SURFMEND_SCAN_SCAN_OPTIONS_H_

#include <string>
#include <vector>

namespace surfmend {

// surfmend-scan [--json] [--jobs N] [--repair-into DIR] PATH...
// Options may stand anywhere among the paths; after "--" every argument is
// a path, so that a name beginning with "-" can be given.
struct ScanOptions {
  static constexpr int kMostJobs = 1024;

  enum class Action { kScan, kHelp, kVersion, kUsageError };

  Action action = Action::kScan;
  bool json = false;
  int jobs = 0;  // 0: one for each processor.
  // --repair-into DIR: each file is also written under DIR, repaired or
  // copied.
  bool repairing = false;
  std::string repairInto;
  std::vector<std::string> paths;
  std::string problem;  // For kUsageError: the line to print.
};

ScanOptions parseScanOptions(int argc, const char* const* argv);

}  // namespace surfmend

#endif  // SURFMEND_SCAN_SCAN_OPTIONS_H_
