#include "app/driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "app/messages.h"
#include "entities/repair_pass.h"
#include "iges/iges_file.h"
#include "io/diagnostics.h"
#include "io/input_stream.h"
#include "io/messages.h"
#include "io/output_file.h"
#include "io/output_guard.h"
#include "io/unique_fd.h"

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

[[noreturn]] void outOfMemory() { fatal("%s", messages::kOutOfMemory); }

[[noreturn]] void usage(const char* programName) {
  warning("%s", messages::kUsageHeader);
  warning(messages::kUsageLine, programName);
  endRun(1);
}

bool isLoneDash(const char* argument) {
  return std::strcmp(argument, "-") == 0;
}
bool isOption(const char* argument) {
  return argument[0] == '-' && argument[1] != '\0';
}

// The two names left after every lone "-" is dropped; any other argument
// beginning with "-" is refused before the names are counted.
std::vector<const char*> fileNames(int argc, char** argv,
                                   const char* programName) {
  std::vector<const char*> names;
  for (int i = argc - 1; i >= 1; --i) {
    const char* const argument = argv[i];
    if (isOption(argument)) usage(programName);
    if (!isLoneDash(argument)) names.insert(names.begin(), argument);
  }
  if (names.size() != 2) usage(programName);
  return names;
}

// A standard stream started closed would hand its descriptor to the output
// file, and progress lines or messages would land inside the exchange file.
// Such a stream is opened on /dev/null instead: what it would show is lost,
// as on any standard stream that cannot be written.
void keepStandardDescriptorsOpen() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Opens the lowest free descriptor, which is this one.
    const int opened =
        ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != fd && opened >= 0) ::close(opened);
  }
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Progress lines or messages written into the output itself would overwrite
// its first bytes or land after its Terminate line. Character devices take
// no harm: "surfmend in.igs /dev/null > /dev/null" asks only whether a file
// needs a repair.
bool isStandardOutputOrError(const struct stat& output) {
  const bool sharable = S_ISREG(output.st_mode) || S_ISFIFO(output.st_mode) ||
                        S_ISSOCK(output.st_mode);
  if (!sharable) return false;
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat standard {};
    if (::fstat(fd, &standard) == 0 && sameFile(standard, output)) return true;
  }
  return false;
}

// Opens the output without emptying it first, so that an output that turns
// out to be the input (through a link, "./", any other spelling) is refused
// with both files exactly as they were. The comparison is made on the
// opened file: no path can change between the check and the truncation.
UniqueFd openOutput(const char* outfile, const char* infile) {
  struct stat input {};
  const bool inputExists = ::stat(infile, &input) == 0;
  struct stat output {};
  if (inputExists && ::stat(outfile, &output) == 0 && sameFile(input, output)) {
    fatal("%s", messages::kSameFile);
  }

  UniqueFd fd(::open(outfile, O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (!fd.valid()) fatal(messages::kCannotOpenOutput, outfile);
  if (::fstat(fd.get(), &output) != 0) {
    fatal(messages::kCannotOpenOutput, outfile);
  }
  if (inputExists && sameFile(input, output)) fatal("%s", messages::kSameFile);
  if (isStandardOutputOrError(output)) {
    fatal(messages::kCannotOpenOutput, outfile);
  }
  // Devices and pipes have nothing to truncate.
  if (S_ISREG(output.st_mode) && ::ftruncate(fd.get(), 0) != 0) {
    fatal(messages::kCannotOpenOutput, outfile);
  }
  return fd;
}

}  // namespace

int runDriver(int argc, char** argv, IgesFile& file) {
  keepStandardDescriptorsOpen();
  // A standard output whose reader has gone (surfmend a b | head -1) must
  // lose its lines, not end the run halfway: writes then fail with EPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  // Likewise a file-size limit: the write that passes it fails, and the
  // failure is reported like any other.
  std::signal(SIGXFSZ, SIG_IGN);
  // The longest Global string and the largest entity's pointer lists live
  // in memory: running out of it ends the run like any other fatal error.
  std::set_new_handler(outOfMemory);
  printBanner();
  const char* const programName =
      argc > 0 && argv[0] != nullptr ? argv[0] : "surfmend";
  const std::vector<const char*> names = fileNames(argc, argv, programName);
  const char* const infile = names[0];
  const char* const outfile = names[1];
  if (std::strcmp(infile, outfile) == 0) fatal("%s", messages::kSameFile);

  OutputFile output;
  output.adopt(openOutput(outfile, infile));
  armOutputGuard(output.descriptor());
  InputStream input;
  if (!input.open(infile)) fatal(messages::kCannotOpenInput, infile);

  progress("%s", messages::kReading);
  file.load(input);

  progress("%s", messages::kProcessing);
  const int repairs = repairOuterBoundaries(file);

  if (repairs <= 0) {
    progress("%s", messages::kNoFixRequired);
    return 0;
  }
  progress("%s", messages::kWriting);
  file.writeFile(output);
  if (!output.close()) fatal(messages::kCannotWrite, outfile);
  return 0;
}

}  // namespace surfmend
