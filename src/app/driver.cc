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

// Progress lines or messages written into the output itself would overwrite
// its first bytes or land after its Terminate line. Character devices take
// no harm: "surfmend in.igs /dev/null > /dev/null" asks only whether a file
// needs a repair.
bool isStandardOutputOrError(const platform::FileIdentity& output) {
  if (output.kind != platform::FileKind::kRegular &&
      output.kind != platform::FileKind::kPipe) {
    return false;
  }
  for (const int fd : {1, 2}) {
    platform::FileIdentity standard;
    if (platform::identifyFile(fd, standard) && standard.sameFileAs(output)) {
      return true;
    }
  }
  return false;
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

// Readies the output without creating, opening for writing or emptying
// anything under its name where a new file can take that name at the end;
// an output that must be written in place is opened, but not emptied. An
// output that turns out to be the input (through a link, "./", a second
// mount, any other spelling) is refused with both files exactly as they
// were; one written in place is compared again once opened, where no path
// can change between the check and the write.
void prepareOutput(OutputFile& output, const char* outfile,
                   const char* infile) {
  platform::FileIdentity input;
  const bool inputExists = platform::identifyPath(infile, input);
  platform::FileIdentity existing;
  if (platform::identifyPath(outfile, existing)) {
    if (inputExists && input.sameFileAs(existing)) {
      fatal("%s", messages::kSameFile);
    }
    if (isStandardOutputOrError(existing)) {
      fatal(messages::kCannotOpenOutput, outfile);
    }
  }
  if (!output.prepare(outfile)) fatal(messages::kCannotOpenOutput, outfile);
  if (!output.inPlace()) return;
  platform::FileIdentity opened;
  if (!platform::identifyFile(output.descriptor(), opened)) {
    fatal(messages::kCannotOpenOutput, outfile);
  }
  if (inputExists && input.sameFileAs(opened)) {
    fatal("%s", messages::kSameFile);
  }
  if (isStandardOutputOrError(opened)) {
    fatal(messages::kCannotOpenOutput, outfile);
  }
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
  static_cast<void>(mend(infile, file, output, outfile));
  return 0;
}

}  // namespace surfmend
