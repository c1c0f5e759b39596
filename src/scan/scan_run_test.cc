#include "scan/scan_run.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scan/scan_workers.h"

namespace surfmend {
namespace {

std::string record(char tag, const std::string& payload) {
  return tag + std::to_string(payload.size()) + ":" + payload;
}

// Workers that the test plays: each, when its turn comes, writes a sound
// file's records in one event and ends in the next. The one to go next is
// the one started last, so that scans end in the reverse of their order.
class FakeWorkers final : public ScanWorkers {
 public:
  explicit FakeWorkers(std::size_t slots) : inSlot(slots) {}

  bool start(std::size_t slot, const std::string& path,
             const std::string& /*target*/) override {
    ++starts;
    if (refuseAll ||
        (refuseWhileRunning > 0 && running.size() >= refuseWhileRunning)) {
      ++refused;
      if (!refuseLater) return false;
      // As a pool that starts beside its caller tells it: afterwards.
      refusedLater.push_back(slot);
      return true;
    }
    EXPECT_FALSE(inSlot[slot].busy) << "slot " << slot << " is taken";
    inSlot[slot] = {true, false, path};
    running.push_back(slot);
    started.push_back(path);
    mostRunning = std::max(mostRunning, running.size());
    return true;
  }

  bool next(WorkerEvent& event) override {
    if (!refusedLater.empty()) {
      event = {WorkerEvent::Kind::kStartRefused, refusedLater.back(), {}, {}};
      refusedLater.pop_back();
      return true;
    }
    if (running.empty()) return false;
    if (stopping && endStopped(event)) return true;
    const std::size_t slot = running.back();
    Slot& worker = inSlot[slot];
    if (!worker.wrote) {
      worker.wrote = true;
      bytes = record('H', "1") + record('S', "3 0");
      event = {WorkerEvent::Kind::kOutput, slot, bytes, {}};
      if (!errorText.empty()) {
        // A crash's words first, then the records.
        bytes = errorText;
        event = {WorkerEvent::Kind::kErrorOutput, slot, bytes, {}};
        errorText.clear();
        worker.wrote = false;
      }
      return true;
    }
    running.pop_back();
    endedWhole.push_back(worker.path);
    worker = {};
    event = {WorkerEvent::Kind::kEnded, slot, {}, {WorkerEnd::Way::kExited, 0}};
    return true;
  }

  // With stopping set, every worker that has not yet written ends as
  // stopped at once.
  bool endStopped(WorkerEvent& event) {
    for (std::size_t k = 0; k < running.size(); ++k) {
      const std::size_t slot = running[k];
      if (inSlot[slot].wrote) continue;
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(k));
      inSlot[slot] = {};
      event = {WorkerEvent::Kind::kEnded,
               slot,
               {},
               {WorkerEnd::Way::kSignalled, 15}};
      return true;
    }
    return false;
  }

  void stopAll() override {
    ++stops;
    for (const std::size_t slot : running) inSlot[slot] = {};
    running.clear();
  }

  // Those that have written their records end whole; the others as
  // stopped, by a signal.
  void askAllToStop() override {
    ++asks;
    stopping = true;
  }

  void pause(std::chrono::milliseconds time) override {
    pauses.push_back(time);
  }

  bool refuseAll = false;
  std::size_t refuseWhileRunning = 0;  // 0: never.
  bool refuseLater = false;  // A refusal comes as an event, not at once.
  std::string errorText;
  int starts = 0;
  int refused = 0;
  int stops = 0;
  int asks = 0;
  bool stopping = false;
  std::size_t mostRunning = 0;
  std::vector<std::string> started;
  std::vector<std::string> endedWhole;
  std::vector<std::chrono::milliseconds> pauses;

 private:
  struct Slot {
    bool busy = false;
    bool wrote = false;
    std::string path;
  };
  std::vector<Slot> inSlot;
  std::vector<std::size_t> running;
  std::vector<std::size_t> refusedLater;
  std::string bytes;
};

class CollectedOutput final : public ReportOutput {
 public:
  bool write(std::string_view text) override {
    if (failAfter >= 0 && writes >= failAfter) return false;
    ++writes;
    collected.append(text);
    return true;
  }
  const std::string& text() const { return collected; }

  int failAfter = -1;  // -1: never.
  int writes = 0;

 private:
  std::string collected;
};

std::string name(int n) { return "m" + std::to_string(1000 + n) + ".igs"; }

std::string soundLines(int count) {
  std::string text;
  for (int n = 0; n < count; ++n) {
    text += name(n) + ": sound: 0 trimmed surfaces\n";
  }
  return text;
}

// Gives `count` files, and checks on each one taken that the walk is never
// more than the window ahead of what is printed.
struct Walk {
  bool next(WalkItem& item) {
    if (taken == count) return false;
    if (run != nullptr && output != nullptr) {
      mostAhead = std::max(mostAhead, taken - output->writes);
    }
    item = {name(taken++), false};
    return true;
  }
  int count = 0;
  int taken = 0;
  int mostAhead = 0;
  const ScanRun* run = nullptr;
  const CollectedOutput* output = nullptr;
};

int runScan(ScanRun& run, Walk& walk) {
  return run.run([&walk](WalkItem& item) { return walk.next(item); });
}

TEST(ScanRunTest, ReportsComeInTheWalksOrderWithinTheWindow) {
  for (const int jobs : {1, 2, 7}) {
    FakeWorkers workers(static_cast<std::size_t>(jobs));
    CollectedOutput output;
    ScanRun run(false, jobs, workers, output);
    Walk walk{.count = 300, .run = &run, .output = &output};
    EXPECT_EQ(runScan(run, walk), 0);
    EXPECT_TRUE(output.text() == soundLines(300)) << jobs << " jobs";
    EXPECT_EQ(workers.mostRunning, static_cast<std::size_t>(jobs));
    // The first file ends last of all that run with it: the walk runs on
    // up to the window, and no further.
    EXPECT_LE(walk.mostAhead, static_cast<int>(run.window()));
    EXPECT_GE(walk.mostAhead, static_cast<int>(run.window()) - 1);
    EXPECT_TRUE(workers.pauses.empty());
  }
}

class RefusalTest : public testing::TestWithParam<bool> {};

TEST_P(RefusalTest, AStartRefusedWhileOthersRunWaitsForOneToEnd) {
  FakeWorkers workers(8);
  workers.refuseLater = GetParam();
  workers.refuseWhileRunning = 3;  // A limit on processes below the jobs.
  CollectedOutput output;
  ScanRun run(false, 8, workers, output);
  Walk walk{.count = 50};
  EXPECT_EQ(runScan(run, walk), 0);
  EXPECT_TRUE(output.text() == soundLines(50));
  EXPECT_EQ(workers.mostRunning, 3U);
  EXPECT_GT(workers.refused, 0);
  // Every file was scanned, and nobody slept.
  EXPECT_EQ(workers.started.size(), 50U);
  EXPECT_TRUE(workers.pauses.empty());
}

TEST_P(RefusalTest, OnlyTheFirstFilesRefusedAreTriedAgain) {
  FakeWorkers workers(4);
  workers.refuseLater = GetParam();
  workers.refuseAll = true;
  CollectedOutput output;
  ScanRun run(true, 4, workers, output);
  Walk walk{.count = 20};
  EXPECT_EQ(runScan(run, walk), 2);
  std::string expected;
  for (int n = 0; n < 20; ++n) {
    expected += "{\"file\":\"" + name(n) +
                "\",\"result\":\"error\",\"entities\":null,"
                "\"trimmed_surfaces\":null,\"repairs\":[],"
                "\"left_unchanged\":[],\"warnings\":[],"
                "\"warnings_omitted\":0,"
                "\"error\":\"Unable to start a scan.\"}\n";
  }
  EXPECT_EQ(output.text(), expected);
  // Three files with three pauses each; the other 17 with one try.
  std::vector<std::chrono::milliseconds> pauses;
  for (int file = 0; file < ScanRun::kFilesRetried; ++file) {
    pauses.insert(pauses.end(), std::begin(ScanRun::kStartPauses),
                  std::end(ScanRun::kStartPauses));
  }
  EXPECT_EQ(workers.pauses, pauses);
  // Told of refusals afterwards, the scan has tried a start in each slot
  // before it hears of the first.
  if (GetParam()) {
    EXPECT_LE(workers.starts, 3 * 4 + 17 + 4);
  } else {
    EXPECT_EQ(workers.starts, 3 * 4 + 17);
  }
}

INSTANTIATE_TEST_SUITE_P(AtOnceAndLater, RefusalTest, testing::Bool());

TEST(ScanRunTest, AReportThatCannotBeWrittenStopsEveryWorker) {
  for (const int failAfter : {0, 1, 5}) {
    FakeWorkers workers(4);
    CollectedOutput output;
    output.failAfter = failAfter;
    ScanRun run(false, 4, workers, output);
    Walk walk{.count = 100};
    testing::internal::CaptureStderr();
    EXPECT_EQ(runScan(run, walk), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "surfmend-scan: unable to write the report\n");
    EXPECT_EQ(output.text(), soundLines(failAfter));
    EXPECT_EQ(workers.stops, 1);
    // Nothing started after the failure: only what the window held.
    EXPECT_LE(workers.starts, failAfter + 1 + static_cast<int>(run.window()));
  }
}

TEST(ScanRunTest, AWorkersStandardErrorEndsItsReportsWarnings) {
  FakeWorkers workers(1);
  workers.errorText = "==12==ERROR: AddressSanitizer: heap-use-after-free";
  CollectedOutput output;
  ScanRun run(false, 1, workers, output);
  Walk walk{.count = 2};
  EXPECT_EQ(runScan(run, walk), 0);
  EXPECT_EQ(output.text(),
            name(0) +
                ": sound: 0 trimmed surfaces\n"
                "  ==12==ERROR: AddressSanitizer: heap-use-after-free\n" +
                name(1) + ": sound: 0 trimmed surfaces\n");
}

// Asked to end early, the run asks every worker to stop, starts no more,
// and reports exactly the files whose scans ended whole, in the walk's
// order, without the sum: every file written into a folder is named.
TEST(ScanRunTest, ARunAskedToEndReportsEveryFileThatEndedWhole) {
  for (const int asksBeforeEnd : {1, 9, 40}) {
    SCOPED_TRACE(asksBeforeEnd);
    static int asksLeft = 0;
    asksLeft = asksBeforeEnd;
    FakeWorkers workers(3);
    CollectedOutput output;
    ScanRun run(false, 3, workers, output);
    run.repairInto("fixed");
    run.endWhen([] { return --asksLeft < 0; });
    Walk walk{.count = 100};
    EXPECT_EQ(runScan(run, walk), 2);
    EXPECT_EQ(workers.asks, 1);
    EXPECT_EQ(workers.stops, 0);
    std::vector<std::string> whole = workers.endedWhole;
    std::sort(whole.begin(), whole.end());
    std::string expected;
    for (const std::string& file : whole) {
      expected += file + ": sound: copied -> fixed" +
                  std::string(1, pathSeparator()) + file + "\n";
    }
    EXPECT_EQ(output.text(), expected);
    EXPECT_LT(whole.size(), 100U);
  }
}

}  // namespace
}  // namespace surfmend
