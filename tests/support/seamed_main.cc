// surfmend as the tests build it: the installed program with the test
// seams (run/test_seams.h) driven by the environment.
//
//   SURFMEND_SPOOL_PARAMETERS=1   every parameter line spooled
//   SURFMEND_NO_MAP=1             the input read without a map
//   SURFMEND_HOLD=MOMENT:FIFO     at MOMENT (start, global, directory or
//                                 write) the run reads FIFO to its end
//                                 before it goes on
//   SURFMEND_SKIP_STREAM_CHECK=1  an output that is a standard stream is
//                                 not refused, as in a faulty build
#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/driver.h"
#include "app/mend.h"
#include "iges/iges_file.h"
#include "platform/files.h"
#include "platform/unique_fd.h"
#include "run/test_seams.h"

namespace {

std::string_view momentName(surfmend::RunMoment moment) {
  switch (moment) {
    case surfmend::RunMoment::kStart:
      return "start";
    case surfmend::RunMoment::kGlobal:
      return "global";
    case surfmend::RunMoment::kDirectory:
      return "directory";
    case surfmend::RunMoment::kWrite:
      return "write";
  }
  return "";
}

void holdAt(surfmend::RunMoment moment) {
  const char* const hold = std::getenv("SURFMEND_HOLD");
  if (hold == nullptr) return;
  const std::string_view setting(hold);
  const std::string_view name = momentName(moment);
  if (!setting.starts_with(name) || setting.size() <= name.size() ||
      setting[name.size()] != ':') {
    return;
  }
  const surfmend::UniqueFd held(
      surfmend::platform::openForReading(hold + name.size() + 1));
  std::array<char, 64> unused{};
  while (held.valid() && surfmend::platform::readSome(held.get(), unused.data(),
                                                      unused.size()) > 0) {
  }
}

bool spoolParameters() {
  return std::getenv("SURFMEND_SPOOL_PARAMETERS") != nullptr;
}

bool readWithoutMap() { return std::getenv("SURFMEND_NO_MAP") != nullptr; }

bool skipStandardStreamCheck() {
  return std::getenv("SURFMEND_SKIP_STREAM_CHECK") != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  surfmend::installTestSeams(
      {.holdAt = holdAt,
       .spoolParameters = spoolParameters,
       .readWithoutMap = readWithoutMap,
       .skipStandardStreamCheck = skipStandardStreamCheck});
  surfmend::beginRun();
  static surfmend::IgesFile igesFile;
  return surfmend::runDriver(argc, argv, igesFile);
}
