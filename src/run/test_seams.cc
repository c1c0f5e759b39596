/*
 * Keeps one set of test hooks for the whole process; each is checked for null before its call, so
 * with none installed a hold does nothing and the three questions answer false.
 */
#include "run/test_seams.h"

namespace surfmend {
namespace {

TestSeams installed;

}  // namespace

void installTestSeams(const TestSeams& seams) { installed = seams; }

void holdForTests(RunMoment moment) {
  if (installed.holdAt != nullptr) installed.holdAt(moment);
}

bool spoolParametersForTests() {
  return installed.spoolParameters != nullptr && installed.spoolParameters();
}

bool readWithoutMapForTests() {
  return installed.readWithoutMap != nullptr && installed.readWithoutMap();
}

bool skipStandardStreamCheckForTests() {
  return installed.skipStandardStreamCheck != nullptr &&
         installed.skipStandardStreamCheck();
}

}  // namespace surfmend
