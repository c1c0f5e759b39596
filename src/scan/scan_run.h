#ifndef SURFMEND_SCAN_SCAN_RUN_H_
#define SURFMEND_SCAN_SCAN_RUN_H_

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scan/path_walk.h"
#include "scan/scan_options.h"
#include "scan/scan_report.h"

namespace surfmend {

class WorkerProcess;

// One run of surfmend-scan: every file that the paths name is scanned in a
// worker process of its own, up to `jobs` at once, and reported on
// standard output in the walk's order, whatever order the scans end in.
// A worker's end, however it comes, ends only its file's scan.
//
// Memory stays bounded: at most a few reports per job wait for the ones
// before them.
class ScanRun {
 public:
  ScanRun(const ScanOptions& options, const char* programName);
  ScanRun(const ScanRun&) = delete;
  ScanRun& operator=(const ScanRun&) = delete;

  // Scans everything; returns the exit status: 0 when every file is sound,
  // 1 when one needs the repair and none failed, 2 when any failed.
  int run();

 private:
  // One job: takes the next file, scans it, hands the report in, until
  // there is none left.
  void work();
  bool takeItem(std::size_t& index, WalkItem& item);
  void startHelper();
  ScanReport scan(const WalkItem& item) const;
  bool startWorker(WorkerProcess& worker, const std::string& path) const;
  // Prints the report when its turn has come, and those after it that
  // were waiting for it.
  void handIn(std::size_t index, ScanReport report);
  void print(const ScanReport& report);

  const bool json;
  const int jobs;
  const char* const programName;
  // How far the walk may run ahead of the report printed next.
  const std::size_t window;

  std::mutex mutex;
  std::condition_variable printed;
  PathWalk walk;
  std::size_t nextIndex = 0;
  std::size_t nextToPrint = 0;
  std::map<std::size_t, ScanReport> waiting;
  std::vector<std::thread> helpers;
  bool jobsRefused = false;  // Once refused, no more are asked for.
  bool anyRepairNeeded = false;
  bool anyError = false;
  bool outputFailed = false;
};

}  // namespace surfmend

#endif  // SURFMEND_SCAN_SCAN_RUN_H_
