#include "scan/scan_run.h"

#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/folder_listing.h"
#include "platform/hidden_name.h"
#include "scan/messages.h"
#include "scan/scan_workers.h"

namespace surfmend {
namespace {

bool isSeparator(char c) { return c == '/' || c == pathSeparator(); }

// A file that was not written, at whose place in DIR a file stands: an
// earlier run's copy, which no longer matches its source.
bool staleCopyAt(const ScanReport& report) {
  platform::FileIdentity standing;
  return !report.target.empty() && !report.written &&
         platform::identifyPath(report.target.c_str(), standing) &&
         standing.kind == platform::FileKind::kRegular;
}

// The error report that the scanner gives of its own, without a worker:
// `message` is one of its texts with the path in it.
ScanReport scannersError(const char* message, const std::string& path,
                         std::string target) {
  ScanReport report;
  report.file = path;
  report.target = std::move(target);
  report.result = ScanResult::kError;
  report.error = messages::formatted(message, path.c_str());
  return report;
}

}  // namespace

// The window bounds how many files are held at once, finished ones behind a slow one included: 8
// jobs give 8 * 4 + 16 = 48. `jobs` must already be a real number of workers, since 0 would leave
// no slot to start in.
ScanRun::ScanRun(bool inJson, int jobs, ScanWorkers& scanWorkers,
                 ReportOutput& reportOutput)
    : json(inJson),
      windowSize(static_cast<std::size_t>(jobs) * 4 + 16),
      workers(scanWorkers),
      output(reportOutput),
      inSlot(static_cast<std::size_t>(jobs), nullptr) {
  // Pushed from the highest down, so that slot 0 is the first taken from the back.
  for (std::size_t slot = inSlot.size(); slot > 0; --slot) {
    freeSlots.push_back(slot - 1);
  }
}

int ScanRun::run(const std::function<bool(WalkItem&)>& nextItem) {
  for (;;) {
    if (endAsked != nullptr && endAsked()) return endEarly();
    takeItems(nextItem);
    startWaiting();
    if (!printFinished()) return stop();
    if (entries.empty()) {
      if (walkEnded) break;
      continue;
    }
    WorkerEvent event;
    if (!workers.next(event)) {
      // Nothing runs, yet files wait: only a pool that lost its workers
      // without a word. Their ends are unknown.
      for (Entry& entry : entries) {
        if (entry.state != Entry::State::kRunning) continue;
        entry.report = entry.decoder->finish(true, {});
        entry.state = Entry::State::kDone;
      }
      continue;
    }
    if (!take(event)) return stop();
  }
  removeHiddenLeftovers();
  if (!intoFolder.empty() && !json) {
    std::string sum = messages::formatted(
        messages::kRepairSummary, repairedCount, copiedCount, errorCount,
        errorCount == 1 ? "error" : "errors");
    if (damagedCount > 0) {
      sum.insert(sum.size() - 1,
                 messages::formatted(messages::kDamagedSummary, damagedCount));
    }
    if (!output.write(sum)) return stop();
  }
  if (errorCount > 0 || damagedCount > 0) return 2;
  return repairedCount > 0 ? 1 : 0;
}

void ScanRun::takeItems(const std::function<bool(WalkItem&)>& nextItem) {
  while (!walkEnded && entries.size() < windowSize) {
    Entry entry;
    if (!nextItem(entry.item)) {
      walkEnded = true;
      return;
    }
    if (entry.item.unreadableFolder) {
      entry.report = scannersError(messages::kCannotReadFolder, entry.item.path,
                                   targetOf(entry.item));
      entry.state = Entry::State::kDone;
    } else if (entry.item.notStored) {
      entry.report = scannersError(messages::kNotAStoredFile, entry.item.path,
                                   targetOf(entry.item));
      entry.state = Entry::State::kDone;
    }
    entries.push_back(std::move(entry));
  }
}

// Files start in the walk's order. A start the system refuses while other
// workers run is tried again once one of them has ended: the scan is then
// at the system's limit, and goes on with fewer jobs. With nothing running
// to wait for, the first files refused get a few pauses, and later ones
// none.
void ScanRun::startWaiting() {
  for (Entry& entry : entries) {
    while (entry.state == Entry::State::kWaiting) {
      if (freeSlots.empty()) return;
      if (entry.refusals > 0) {
        if (running > 0) {
          // Refused with 3 running, a file waits until at most 2 are. Returning, rather than going
          // on to the next entry, keeps later files from overtaking it.
          if (running >= entry.runningAtRefusal) return;
        } else if (filesRefused >= kFilesRetried ||
                   entry.pausesTaken >=
                       static_cast<int>(std::size(kStartPauses))) {
          refuse(entry);
          break;
        } else {
          workers.pause(kStartPauses[entry.pausesTaken++]);
        }
      }
      if (!tryStart(entry)) noteRefusal(entry);
    }
  }
}

bool ScanRun::tryStart(Entry& entry) {
  const std::size_t slot = freeSlots.back();
  if (!workers.start(slot, entry.item.path, targetOf(entry.item))) {
    return false;
  }
  // Taken off the list only now, so a refused start leaves slots and count as they were.
  freeSlots.pop_back();
  entry.state = Entry::State::kRunning;
  entry.decoder.emplace(entry.item.path, &spool);
  // The slot keeps the entry's address, so `entries` must not move an element once it runs, even
  // as others join at the back or leave at the front.
  inSlot[slot] = &entry;
  ++running;
  return true;
}

void ScanRun::noteRefusal(Entry& entry) const {
  ++entry.refusals;
  entry.runningAtRefusal = running;
}

void ScanRun::refuse(Entry& entry) {
  ++filesRefused;
  entry.report =
      worker_protocol::ReportDecoder(entry.item.path).finish(false, {});
  entry.report.target = targetOf(entry.item);
  entry.state = Entry::State::kDone;
}

std::string ScanRun::targetOf(const WalkItem& item) const {
  if (intoFolder.empty()) return {};
  std::string target = intoFolder;
  if (target.back() != '/' && target.back() != pathSeparator()) {
    target += pathSeparator();
  }
  return target.append(item.relative());
}

bool ScanRun::take(const WorkerEvent& event) {
  if (event.kind == WorkerEvent::Kind::kWatchedClosed) return false;
  if (event.kind == WorkerEvent::Kind::kWoken) return true;
  if (event.slot >= inSlot.size() || inSlot[event.slot] == nullptr) {
    return true;
  }
  Entry& entry = *inSlot[event.slot];
  switch (event.kind) {
    case WorkerEvent::Kind::kOutput:
      entry.decoder->feed(event.bytes);
      break;
    case WorkerEvent::Kind::kErrorOutput:
      entry.decoder->feedErrorOutput(event.bytes);
      break;
    case WorkerEvent::Kind::kEnded:
      if (ending && (event.end.way != WorkerEnd::Way::kExited ||
                     !entry.decoder->toldItsEnd())) {
        // Stopped before it wrote anything under its name.
        release(entry, event.slot, Entry::State::kStopped);
        break;
      }
      entry.report = entry.decoder->finish(true, event.end);
      entry.report.target = targetOf(entry.item);
      // A scan that ran to its end wrote its file; one that did not may
      // have left an earlier run's copy in its place.
      entry.report.written = !entry.report.target.empty() &&
                             entry.report.result != ScanResult::kError;
      entry.report.stale = staleCopyAt(entry.report);
      noteWritten(entry.report);
      release(entry, event.slot, Entry::State::kDone);
      break;
    case WorkerEvent::Kind::kStartRefused:
      release(entry, event.slot, Entry::State::kWaiting);
      noteRefusal(entry);
      break;
    case WorkerEvent::Kind::kWatchedClosed:
    case WorkerEvent::Kind::kWoken:
      break;
  }
  return true;
}

void ScanRun::release(Entry& entry, std::size_t slot, Entry::State state) {
  entry.decoder.reset();
  entry.state = state;
  inSlot[slot] = nullptr;
  freeSlots.push_back(slot);
  --running;
}

bool ScanRun::printFinished() {
  while (!entries.empty() && entries.front().state == Entry::State::kDone) {
    const ScanReport& report = entries.front().report;
    if (report.result == ScanResult::kError) {
      ++errorCount;
    } else if (!report.repairs.empty()) {
      ++repairedCount;
    } else {
      ++copiedCount;
    }
    // Written as surfmend writes it, and counted so, but never sound.
    if (report.result == ScanResult::kDamaged) ++damagedCount;
    if (!write(report)) return false;
    entries.pop_front();
  }
  return true;
}

bool ScanRun::write(const ScanReport& report) {
  bool written = true;
  const TextSink sink = [this, &written](std::string_view piece) {
    written = written && output.write(piece);
  };
  if (json) {
    writeJsonReport(report, sink);
  } else {
    writeTextReport(report, sink);
  }
  return written;
}

void ScanRun::noteWritten(const ScanReport& report) {
  if (!report.written) return;
  std::size_t end = report.target.size();
  while (end > 0 && !isSeparator(report.target[end - 1])) --end;
  writtenFolders.insert(report.target.substr(0, end));
}

void ScanRun::removeHiddenLeftovers() const {
  std::vector<FolderEntry> listed;
  for (const std::string& folder : writtenFolders) {
    listed.clear();
    if (!listFolder(folder.empty() ? "." : folder, listed)) continue;
    std::unordered_set<std::string_view> files;
    for (const FolderEntry& entry : listed) {
      if (entry.kind == EntryKind::kFile) files.insert(entry.name);
    }
    for (const FolderEntry& entry : listed) {
      const std::string_view owner = platform::hiddenOwner(entry.name);
      if (entry.kind == EntryKind::kFile && !owner.empty() &&
          files.contains(owner)) {
        std::remove((folder + entry.name).c_str());
      }
    }
  }
}

// Every worker is asked to stop and heard to its end; those that ended
// whole are reported, in the walk's order, and the others left out.
int ScanRun::endEarly() {
  ending = true;
  workers.askAllToStop();
  WorkerEvent event;
  while (running > 0 && workers.next(event)) {
    if (!take(event)) return stop();
  }
  for (const Entry& entry : entries) {
    if (entry.state == Entry::State::kDone && !write(entry.report)) {
      return stop();
    }
  }
  entries.clear();
  removeHiddenLeftovers();
  return 2;
}

// Nobody reads the report any more: nothing is left running for it. A
// write cut short by the run's own end is no failure of the report's.
int ScanRun::stop() {
  workers.stopAll();
  if (endAsked == nullptr || !endAsked()) {
    std::fputs(messages::kCannotWriteReport, stderr);
  }
  return 2;
}

}  // namespace surfmend
