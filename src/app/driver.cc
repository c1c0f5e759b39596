#include "app/driver.h"

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "app/mend.h"
#include "app/messages.h"
#include "io/output_file.h"
#include "platform/files.h"
#include "platform/this_process.h"
#include "run/diagnostics.h"

namespace surfmend {
namespace {

constexpr const char* kBanner[] = {
    " \n",
    "surfmend - fixes improperly set 144 outer boundaries.\n",
    " \n",
    "    The data for the IGES trimmed surface entity, type 144, \n",
    "    potentially conflicting pieces of data:\n",
    "       A flag indicating the outer boundary is present.\n",
    "       A pointer to the data for the outer boundary.\n",
    " \n",
    "    Some CATIA IGES translator releases output 144s which are\n",
    "    incorrect, but for which the QXT fix is wrong.\n",
    " \n",
    "    QXT choses to believe the pointer and resets the flag.\n",
    "    surfmend choses to the flag believe and resets the pointer.\n",
    " \n",
};

void printBanner() {
  for (const char* line : kBanner) std::fputs(line, stderr);
}

[[noreturn]] void usage(const char* programName) {
  warning("%s", messages::kUsageHeader);
  warning(messages::kUsageLine, programName);
  // A window of its own closes as the run ends: the text stays until read.
  if (platform::consoleIsOursAlone()) {
    warning("%s%s", messages::kStartedFromExplorer, messages::kPressAnyKey);
    platform::waitForKey();
  }
  endRun(1);
}

bool isLoneDash(const char* argument) {
  return std::strcmp(argument, "-") == 0;
}
bool isOption(const char* argument) {
  return argument[0] == '-' && argument[1] != '\0';
}

// The names among the arguments, in order, every lone "-" dropped; any
// other argument beginning with "-" is an option.
struct Arguments {
  std::vector<const char*> names;
  bool hasOption = false;
};

Arguments scanArguments(int argc, char** argv) {
  Arguments arguments;
  for (int i = 1; i < argc; ++i) {
    const char* const argument = argv[i];
    if (isOption(argument)) {
      arguments.hasOption = true;
    } else if (!isLoneDash(argument)) {
      arguments.names.push_back(argument);
    }
  }
  return arguments;
}

// The two names; an option is refused before the names are counted.
std::vector<const char*> fileNames(int argc, char** argv,
                                   const char* programName) {
  Arguments arguments = scanArguments(argc, argv);
  if (arguments.hasOption || arguments.names.size() != 2) usage(programName);
  return std::move(arguments.names);
}

// Progress lines or messages appended to the input would change the very
// file the run reads: "surfmend in.igs out.igs >> in.igs". Only regular
// files are compared; a terminal may well be both.
bool isTheInput(int fd, const char* infile) {
  platform::FileIdentity input;
  platform::FileIdentity standard;
  return platform::identifyPath(infile, input) &&
         input.kind == platform::FileKind::kRegular &&
         platform::identifyFile(fd, standard) && standard.sameFileAs(input);
}

// The first name among the arguments, found before anything is written,
// without a message: nullptr when there is none. With two names it is the
// input; with any other count it is still what a standard stream must not
// be written into.
const char* firstName(int argc, char** argv) {
  const Arguments arguments = scanArguments(argc, argv);
  return arguments.names.empty() ? nullptr : arguments.names[0];
}

}  // namespace

int runDriver(int argc, char** argv, IgesFile& file) {
  // Before the output is opened: a standard stream that started closed
  // would hand it its descriptor, and messages would land inside it.
  beginRun();
  // A standard error that is the input can take not even the banner, nor,
  // when the names are not two, the usage text.
  const char* const first = firstName(argc, argv);
  if (first != nullptr && isTheInput(2, first)) endRun(1);
  printBanner();
  const char* const programName =
      argc > 0 && argv[0] != nullptr ? argv[0] : "surfmend";
  const std::vector<const char*> names = fileNames(argc, argv, programName);
  const char* const infile = names[0];
  const char* const outfile = names[1];
  if (std::strcmp(infile, outfile) == 0) fatal("%s", messages::kSameFile);
  if (isTheInput(1, infile)) fatal("%s", messages::kSameFile);

  OutputFile output;
  prepareOutput(output, outfile, infile);
  static_cast<void>(mend(infile, file, output, outfile, {.mapInput = true}));
  return 0;
}

}  // namespace surfmend
