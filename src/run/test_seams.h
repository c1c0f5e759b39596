#ifndef SURFMEND_RUN_TEST_SEAMS_H_
#define SURFMEND_RUN_TEST_SEAMS_H_

// Where a test can hold a run, or send it down the route it wants to see.
// The installed programs never install any seam, so each call below does
// nothing there and the run reads nothing of its environment for them; the
// test build of surfmend (tests/support/seamed_main.cc) installs seams that
// the test's environment drives.
namespace surfmend {

// The moments a run can be held at: as the section reader meets the
// Start, Global and Directory sections, and before the output is written.
enum class RunMoment { kStart, kGlobal, kDirectory, kWrite };

struct TestSeams {
  // Holds the run at `moment` for as long as the test wants.
  void (*holdAt)(RunMoment moment) = nullptr;
  // Whether every parameter line is to be spooled, whatever the input.
  bool (*spoolParameters)() = nullptr;
  // Whether the input is read without a map where it would have one.
  bool (*readWithoutMap)() = nullptr;
  // Whether the check that the output is no standard stream is left out,
  // as a faulty build would: what else stands between such a build and a
  // file of the system.
  bool (*skipStandardStreamCheck)() = nullptr;
};

// For a test build's main() only, before the run begins.
void installTestSeams(const TestSeams& seams);

void holdForTests(RunMoment moment);
bool spoolParametersForTests();
bool readWithoutMapForTests();
bool skipStandardStreamCheckForTests();

}  // namespace surfmend

#endif  // SURFMEND_RUN_TEST_SEAMS_H_
