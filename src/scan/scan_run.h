#ifndef SURFMEND_SCAN_SCAN_RUN_H_
#define SURFMEND_SCAN_SCAN_RUN_H_

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "scan/path_walk.h"
#include "scan/scan_report.h"
#include "scan/spooled_list.h"
#include "scan/worker_protocol.h"

namespace surfmend {

class ReportOutput;
class ScanWorkers;

// One run of surfmend-scan: every file that the walk gives is scanned in a
// worker of its own, up to `jobs` at once, and reported in the walk's
// order, whatever order the scans end in. One thread runs it all: it
// starts the workers, reads what each writes as it comes, and prints each
// report as soon as those before it are out.
//
// A worker's end, however it comes, ends only its file's scan. A report
// that cannot be written (a reader gone, a full disk) ends the whole scan
// at once, every worker stopped.
//
// Memory stays bounded: the walk runs at most `window` files ahead of the
// report printed next, and each report keeps at most a chunk of its lists
// in memory, the rest in a scratch store, whatever a file holds.
class ScanRun {
 public:
  // Between the tries to start a worker, when none is running to wait for.
  static constexpr std::chrono::milliseconds kStartPauses[] = {
      std::chrono::milliseconds(10), std::chrono::milliseconds(100),
      std::chrono::milliseconds(500)};
  // Only the first files refused are tried again: on a system that starts
  // no worker at all, the rest are reported at once.
  static constexpr int kFilesRetried = 3;

  ScanRun(bool json, int jobs, ScanWorkers& workers, ReportOutput& output);

  // From now on each file is also written under `folder` (--repair-into),
  // at its path below the PATH argument it was found under; the text form
  // ends with a line that sums up.
  void repairInto(std::string folder) { intoFolder = std::move(folder); }
  // Asked between events: once it says yes, the run ends early, each
  // worker asked to stop, and the report gives every file whose scan
  // ended whole (so every file written under the folder), no other and no
  // sum. A run that ends so returns 2.
  void endWhen(bool (*asked)()) { endAsked = asked; }
  // Where `item` is written under that folder.
  std::string targetOf(const WalkItem& item) const;
  ScanRun(const ScanRun&) = delete;
  ScanRun& operator=(const ScanRun&) = delete;

  // Scans everything `nextItem` gives, in its order; returns the exit
  // status: 0 when every file is sound, 1 when one needs the repair and
  // none failed, 2 when any failed or is damaged, or the report could not
  // be written (then with its message on standard error).
  int run(const std::function<bool(WalkItem&)>& nextItem);

  // How far the walk may run ahead of the report printed next.
  std::size_t window() const { return windowSize; }

 private:
  struct Entry {
    // kStopped: ended by the run's own end, and so not reported.
    enum class State { kWaiting, kRunning, kDone, kStopped };
    WalkItem item;
    State state = State::kWaiting;
    std::optional<worker_protocol::ReportDecoder> decoder;
    ScanReport report;
    int refusals = 0;     // Starts the system refused.
    int pausesTaken = 0;  // Of kStartPauses, once nothing else ran.
    std::size_t runningAtRefusal = 0;
  };

  void takeItems(const std::function<bool(WalkItem&)>& nextItem);
  void startWaiting();
  bool tryStart(Entry& entry);
  void noteRefusal(Entry& entry) const;
  void refuse(Entry& entry);
  // False when the report could not be written.
  bool take(const WorkerEvent& event);
  // Frees the slot whose worker scanned `entry`, which is now in `state`.
  void release(Entry& entry, std::size_t slot, Entry::State state);
  bool printFinished();
  // Writes one report in the run's form; false when it could not be.
  bool write(const ScanReport& report);
  // With --repair-into: the folder of each file written is noted, and at
  // the end of a whole run the hidden names of an earlier, stopped run
  // beside the files written there are removed.
  void noteWritten(const ScanReport& report);
  void removeHiddenLeftovers() const;
  int stop();
  // Ends a run asked to end early.
  int endEarly();

  const bool json;
  const std::size_t windowSize;
  std::string intoFolder;  // Empty: a scan only.
  // The reports printed so far, by result: the status, and the sum of a
  // repair into a folder (where sound means copied).
  long repairedCount = 0;
  long copiedCount = 0;
  long errorCount = 0;
  long damagedCount = 0;  // Also among the repaired or copied ones.
  ScanWorkers& workers;
  ReportOutput& output;

  // Room for the long lists of the reports below; it outlives them.
  ChunkSpool spool;
  // The files taken from the walk and not yet printed, in its order.
  // Entries keep their places while others are added or printed.
  std::deque<Entry> entries;
  std::vector<Entry*> inSlot;
  std::vector<std::size_t> freeSlots;
  std::size_t running = 0;
  bool walkEnded = false;
  int filesRefused = 0;
  bool (*endAsked)() = nullptr;
  bool ending = false;  // Once endEarly() has begun.
  std::unordered_set<std::string> writtenFolders;
};

}  // namespace surfmend

#endif  // SURFMEND_SCAN_SCAN_RUN_H_
