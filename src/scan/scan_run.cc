#include "scan/scan_run.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/worker_process.h"
#include "scan/messages.h"
#include "scan/scan_worker.h"
#include "scan/worker_protocol.h"

namespace surfmend {
namespace {

int jobsFor(const ScanOptions& options) {
  if (options.jobs > 0) return options.jobs;
  const unsigned processors = std::thread::hardware_concurrency();
  return processors == 0 ? 1
                         : static_cast<int>(std::min<unsigned>(
                               processors, ScanOptions::kMostJobs));
}

// Between the tries to start a worker.
constexpr int kStartPausesMs[] = {10, 100, 500};

ScanReport unreadableFolder(const std::string& path) {
  ScanReport report;
  report.file = path;
  report.result = ScanResult::kError;
  report.error = messages::formatted(messages::kCannotReadFolder, path.c_str());
  return report;
}

}  // namespace

ScanRun::ScanRun(const ScanOptions& options, const char* name)
    : json(options.json),
      jobs(jobsFor(options)),
      programName(name),
      window(static_cast<std::size_t>(jobs) * 4 + 16),
      walk(options.paths) {}

int ScanRun::run() {
  work();
  // Once this thread found the walk at its end, no helper starts another.
  for (std::thread& helper : helpers) helper.join();
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    outputFailed = true;
  }
  if (outputFailed) {
    std::fputs(messages::kCannotWriteReport, stderr);
    return 2;
  }
  if (anyError) return 2;
  return anyRepairNeeded ? 1 : 0;
}

void ScanRun::work() {
  std::size_t index = 0;
  WalkItem item;
  while (takeItem(index, item)) handIn(index, scan(item));
}

bool ScanRun::takeItem(std::size_t& index, WalkItem& item) {
  std::unique_lock lock(mutex);
  printed.wait(lock, [this] { return nextIndex - nextToPrint < window; });
  // Nobody reads the report any more: no file is started after that.
  if (outputFailed || !walk.next(item)) return false;
  index = nextIndex++;
  // One more job for each file found, up to the limit: a scan of a few
  // files starts no more threads than it has files.
  if (!jobsRefused && helpers.size() + 1 < static_cast<std::size_t>(jobs)) {
    startHelper();
  }
  return true;
}

// A thread the system refuses (a limit on threads or on address space)
// leaves the scan with the jobs it has: the thread that walks is always
// one of them.
void ScanRun::startHelper() {
  try {
    helpers.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    jobsRefused = true;
  }
}

// A system short of processes for a moment (a limit reached, a loaded
// machine) gets a few tries before the file is reported as not scanned.
bool ScanRun::startWorker(WorkerProcess& worker,
                          const std::string& path) const {
  const std::vector<std::string> arguments{kWorkerArgument, path};
  for (const int pause : kStartPausesMs) {
    if (worker.start(programName, arguments)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
  }
  return worker.start(programName, arguments);
}

ScanReport ScanRun::scan(const WalkItem& item) const {
  if (item.unreadableFolder) return unreadableFolder(item.path);
  worker_protocol::ReportDecoder decoder(item.path);
  WorkerProcess worker;
  if (!startWorker(worker, item.path)) return decoder.finish(false, {});
  std::array<char, 16384> buffer{};
  for (;;) {
    const std::int64_t got = worker.readSome(buffer.data(), buffer.size());
    if (got <= 0) break;
    decoder.feed({buffer.data(), static_cast<std::size_t>(got)});
  }
  const WorkerEnd end = worker.finish();
  return decoder.finish(true, end);
}

void ScanRun::handIn(std::size_t index, ScanReport report) {
  const std::lock_guard lock(mutex);
  waiting.emplace(index, std::move(report));
  for (auto next = waiting.find(nextToPrint); next != waiting.end();
       next = waiting.find(nextToPrint)) {
    print(next->second);
    waiting.erase(next);
    ++nextToPrint;
  }
  printed.notify_all();
}

void ScanRun::print(const ScanReport& report) {
  if (report.result == ScanResult::kError) anyError = true;
  if (report.result == ScanResult::kRepairNeeded) anyRepairNeeded = true;
  const std::string text = json ? jsonReport(report) : textReport(report);
  // Each file's lines go out as its scan ends, to a console or a pipe: a
  // reader that has gone (| head -1) shows at the next one, and ends the
  // scan.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
      std::fflush(stdout) != 0) {
    outputFailed = true;
  }
}

}  // namespace surfmend
