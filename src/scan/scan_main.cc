#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/mend.h"
#include "iges/iges_file.h"
#include "platform/files.h"
#include "platform/this_process.h"
#include "platform/worker_pool.h"
#include "run/diagnostics.h"
#include "scan/messages.h"
#include "scan/repair_plan.h"
#include "scan/scan_options.h"
#include "scan/scan_run.h"
#include "scan/scan_worker.h"
#include "scan/scan_workers.h"

namespace {

constexpr char kHelp[] =
    "Usage: surfmend-scan [--json] [--jobs N] [--repair-into DIR] PATH...\n"
    "Reports which IGES files surfmend would repair, and changes nothing\n"
    "but DIR, where --repair-into writes the repaired tree.\n"
    "\n"
    "Each PATH is a file, or a folder searched for *.igs, *.iges and *.ige.\n"
    "\n"
    "  --json              one JSON object per file (JSON Lines)\n"
    "  --jobs N            scan N files at once (default: one per processor)\n"
    "  --repair-into DIR   also write each file under DIR: repaired as\n"
    "                      surfmend repairs it, or copied when sound\n"
    "  -h, --help          show this text\n"
    "  --version           show the version\n"
    "\n"
    "Exit status: 0 every file is sound, 1 a file needs the repair and none\n"
    "failed, 2 a file could not be scanned or the command was wrong.\n"
    "See surfmend-scan(1).\n";

// The scanner's own end when it cannot go on: its workers first.
[[noreturn]] void endScan(const char* message) {
  surfmend::WorkerPool::stopAllNow();
  // std::_Exit() runs no destructors of static objects and no exit handlers, so nothing after this
  // message can fail in its turn.
  std::fputs(message, stderr);
  std::_Exit(2);
}

[[noreturn]] void outOfMemory() {
  endScan(surfmend::messages::kScanOutOfMemory);
}

// The only fatal condition the scanner meets itself: its spool's scratch
// store failing.
class ScannerMessages final : public surfmend::MessageSink {
 public:
  // Warnings and progress are dropped; without a sink, progress() would print to standard output,
  // where the report goes.
  void warningText(std::string_view /*text*/) override {}
  // endScan() does not return, so fatal() does not get as far as endRun(1) and the scan ends with
  // status 2.
  void fatalText(std::string_view /*text*/) override {
    endScan(surfmend::messages::kScanScratchFailed);
  }
  void progressText(std::string_view /*text*/) override {}
};

bool isWorker(int argc, char** argv) {
  return argc >= 4 && argc <= 6 &&
         std::string_view(argv[1]) == surfmend::kWorkerArgument;
}

int runWorker(std::string_view parent, const char* path, const char* target,
              const char* root) {
  std::int64_t parentId = 0;
  const auto [end, error] =
      std::from_chars(parent.data(), parent.data() + parent.size(), parentId);
  // A scan that has gone already has nobody to tell.
  if (error != std::errc() || end != parent.data() + parent.size() ||
      !surfmend::platform::endWithParent(parentId)) {
    return 1;
  }
  // Static, as in surfmend: a fatal end still closes its scratch stores.
  // Made once running out of memory is the run's own error.
  surfmend::beginRun();
  static surfmend::IgesFile file;
  return surfmend::runScanWorker(path, target, root, file);
}

int jobsFor(const surfmend::ScanOptions& options) {
  // Zero stands for no --jobs given. The cap below applies to the default alone.
  if (options.jobs > 0) return options.jobs;
  return std::min(surfmend::platform::usableProcessors(),
                  surfmend::ScanOptions::kMostJobs);
}

// Checks DIR against the PATHs and makes it, or says why not; `into` is
// the folder made.
bool prepareRepairFolder(const surfmend::ScanOptions& options,
                         surfmend::platform::FileIdentity& into) {
  const std::string problem =
      surfmend::problemWithRepairInto(options.repairInto, options.paths);
  if (!problem.empty()) {
    std::fputs(problem.c_str(), stderr);
    std::fputs(surfmend::messages::kUsage, stderr);
    return false;
  }
  if (!surfmend::makeFolders(options.repairInto) ||
      !surfmend::platform::identifyPath(options.repairInto.c_str(), into)) {
    std::fputs(surfmend::messages::formatted(
                   surfmend::messages::kCannotMakeRepairFolder,
                   options.repairInto.c_str())
                   .c_str(),
               stderr);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (isWorker(argc, argv)) {
    return runWorker(argv[2], argv[3], argc >= 5 ? argv[4] : nullptr,
                     argc == 6 ? argv[5] : nullptr);
  }
  // A report into a standard output that started closed would be lost.
  const bool reportHasAPlace = surfmend::platform::standardStreamIsOpen(1);
  surfmend::beginRun(outOfMemory);
  const surfmend::ScanOptions options = surfmend::parseScanOptions(argc, argv);
  if (!reportHasAPlace &&
      options.action != surfmend::ScanOptions::Action::kUsageError) {
    std::fputs(surfmend::messages::kCannotWriteReport, stderr);
    return 2;
  }
  switch (options.action) {
    case surfmend::ScanOptions::Action::kHelp:
      std::fputs(kHelp, stdout);
      return std::fflush(stdout) == 0 ? 0 : 2;
    case surfmend::ScanOptions::Action::kVersion:
      std::fputs("surfmend-scan " SURFMEND_VERSION "\n", stdout);
      return std::fflush(stdout) == 0 ? 0 : 2;
    case surfmend::ScanOptions::Action::kUsageError:
      std::fputs(options.problem.c_str(), stderr);
      std::fputs(surfmend::messages::kUsage, stderr);
      return 2;
    case surfmend::ScanOptions::Action::kScan:
      break;
  }
  const char* const programName =
      argc > 0 && argv[0] != nullptr ? argv[0] : "surfmend-scan";
  surfmend::platform::FileIdentity into;
  if (options.repairing && !prepareRepairFolder(options, into)) return 2;
  const int jobs = jobsFor(options);
  surfmend::ProcessWorkers workers(static_cast<std::size_t>(jobs), programName);
  if (options.repairing) workers.mirrorInto(options.repairInto);
  static ScannerMessages scannerMessages;
  surfmend::routeMessagesTo(&scannerMessages);
  // However the scanner is stopped, its workers stop with it; asked to
  // stop, it first reports each file that was written whole.
  // The workers' two seconds to stop, and time to report them.
  surfmend::platform::onInterruptLetRunEnd(surfmend::WorkerPool::wakeNow,
                                           surfmend::WorkerPool::stopAllNow,
                                           std::chrono::seconds(5));
  surfmend::StandardOutput output;
  surfmend::PathWalk walk(options.paths);
  surfmend::ScanRun run(options.json, jobs, workers, output);
  if (options.repairing) {
    // Refused above; should DIR come to lie inside a PATH all the same
    // (a link made meanwhile), the walk never enters it.
    walk.leaveOut(into);
    run.repairInto(options.repairInto);
  }
  run.endWhen(surfmend::platform::interrupted);
  const int status =
      run.run([&walk](surfmend::WalkItem& item) { return walk.next(item); });
  if (surfmend::platform::interrupted()) surfmend::platform::endAsInterrupted();
  return status;
}
