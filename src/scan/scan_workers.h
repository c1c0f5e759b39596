#ifndef SURFMEND_SCAN_SCAN_WORKERS_H_
#define SURFMEND_SCAN_SCAN_WORKERS_H_

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "platform/worker_pool.h"

namespace surfmend {

// The workers a scan runs, as its scheduler sees them: numbered slots, one
// file each, and the events they give. A seam, so that a test can drive the
// scheduler with workers of its own.
class ScanWorkers {
 public:
  // Starts a worker on `path` in the free `slot`, which also writes the
  // file to `target` unless it is empty; false when the system refuses.
  virtual bool start(std::size_t slot, const std::string& path,
                     const std::string& target) = 0;
  // Waits for the next event; false when no worker runs.
  virtual bool next(WorkerEvent& event) = 0;
  // Ends every worker at once.
  virtual void stopAll() = 0;
  // Asks every worker to end, and starts no more; next() goes on telling
  // what they write and how they end, and ends those that take too long.
  virtual void askAllToStop() = 0;
  // Waits before another try to start a worker.
  virtual void pause(std::chrono::milliseconds time) = 0;

 protected:
  ~ScanWorkers() = default;
};

// The real ones: copies of this program, each started as a worker
// (scan_worker.h) and watched together with standard output, whose reader's
// going ends the scan.
class ProcessWorkers final : public ScanWorkers {
 public:
  ProcessWorkers(std::size_t slots, const char* programName);

  // The folder below which every target lies: each worker writes as a
  // mirror is written.
  void mirrorInto(std::string folder) { mirror = std::move(folder); }

  bool start(std::size_t slot, const std::string& path,
             const std::string& target) override;
  bool next(WorkerEvent& event) override { return pool.next(event); }
  void stopAll() override { pool.stopAll(); }
  void askAllToStop() override { pool.askAllToStop(); }
  void pause(std::chrono::milliseconds time) override;

 private:
  WorkerPool pool;
  const char* programName;
  const std::string parent;  // This process's id, for the workers.
  std::string mirror;
};

// Where the reports go: standard output, or a test's own.
class ReportOutput {
 public:
  // False when the text could not be written whole.
  virtual bool write(std::string_view text) = 0;

 protected:
  ~ReportOutput() = default;
};

// Standard output, flushed after each report so that a reader sees each
// file's lines as its scan ends.
class StandardOutput final : public ReportOutput {
 public:
  bool write(std::string_view text) override;
};

}  // namespace surfmend

#endif  // SURFMEND_SCAN_SCAN_WORKERS_H_
