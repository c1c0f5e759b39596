// surfmend-explorer FILE: what Explorer's "Repair with surfmend" runs. It
// runs surfmend.exe, from its own folder, on FILE with FILE's repaired name
// (NAME.repaired.EXT, or NAME.repaired (2).EXT, ... where that is taken)
// beside it as the output, on this console, and then says what came of
// it; an empty result, when nothing needed repair, is not kept. A file it
// did not make in this run is never replaced or removed. Started by Explorer,
// its window stays open until a key is pressed. No shell or batch file comes
// between: a name passes as it is, whatever it holds. The status is surfmend's.

#include <cstdio>
#include <string>

#include "app/messages.h"
#include "desktop/explorer_verb.h"
#include "platform/files.h"
#include "platform/program_windows.h"
#include "platform/this_process.h"
#include "platform/wide_path_windows.h"

namespace {

namespace m = surfmend::desktop::messages;

// surfmend.exe in the launcher's own folder.
std::wstring surfmendBeside() {
  std::wstring path = surfmend::platform::ownExecutable();
  const std::size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return {};
  path.resize(slash + 1);
  return path + L"surfmend.exe";
}

int repair(const char* file) {
  const std::wstring input = surfmend::platform::wideOf(file);
  const std::wstring output =
      surfmend::desktop::freeRepairedName(input, [](const std::wstring& name) {
        surfmend::platform::FileIdentity standing;
        return surfmend::platform::identifyPath(
            surfmend::platform::utf8Of(name).c_str(), standing);
      });
  if (output.empty()) {
    std::printf(m::kNoFreeName, file);
    return 1;
  }
  std::wstring arguments;
  surfmend::platform::appendQuoted(arguments, input);
  arguments += L' ';
  surfmend::platform::appendQuoted(arguments, output);
  const int status =
      surfmend::platform::runAndWait(surfmendBeside(), arguments);
  const std::string outputName = surfmend::platform::utf8Of(output);
  if (status < 0) {
    std::fputs(m::kCannotStart, stdout);
    return 1;
  }
  surfmend::platform::FileIdentity result;
  const bool written =
      surfmend::platform::identifyPath(outputName.c_str(), result);
  if (status != 0) {
    std::printf(m::kNotRepaired, file);
  } else if (written && result.size == 0) {
    std::remove(outputName.c_str());
    std::printf(m::kNothingToRepair, file);
  } else {
    std::printf(m::kRepaired, outputName.c_str());
  }
  return status;
}

}  // namespace

// The names arrive in UTF-8: the application manifest sets the code page.
int main(int argc, char** argv) {
  surfmend::platform::prepareStandardStreams();
  const int status = argc == 2 ? repair(argv[1]) : 2;
  if (argc != 2) std::fputs(m::kUsage, stderr);
  std::fflush(stdout);
  if (surfmend::platform::consoleIsOursAlone()) {
    std::fputs(surfmend::messages::kPressAnyKey, stdout);
    std::fflush(stdout);
    surfmend::platform::waitForKey();
  }
  return status;
}
