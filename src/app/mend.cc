#include "app/mend.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "app/messages.h"
#include "entities/repair_pass.h"
#include "iges/iges_file.h"
#include "iges/messages.h"
#include "io/input_stream.h"
#include "io/messages.h"
#include "io/output_file.h"
#include "platform/file_map.h"
#include "platform/files.h"
#include "platform/this_process.h"
#include "platform/unique_fd.h"
#include "run/diagnostics.h"
#include "run/output_guard.h"
#include "run/test_seams.h"

namespace surfmend {
namespace {

// The longest Global string and the largest entity's pointer lists live in
// memory: running out of it ends the run like any other fatal error.
[[noreturn]] void outOfMemory() { fatal("%s", messages::kOutOfMemory); }

// The output, complete, takes its name; a failure ends the run.
void finishOutput(OutputFile& output, const char* outputName) {
  if (output.close()) return;
  if (!output.refusedInUse()) fatal(messages::kCannotWrite, outputName);
  // The reason on a line of its own, after the usual one.
  warning(messages::kCannotWrite, outputName);
  fatal("%s", messages::kOutputInUse);
}

// Progress lines or messages written into the output itself would overwrite
// its first bytes or land after its Terminate line. Character devices take
// no harm: "surfmend in.igs /dev/null > /dev/null" asks only whether a file
// needs a repair.
bool isStandardOutputOrError(const platform::FileIdentity& output) {
  if (skipStandardStreamCheckForTests()) return false;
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

// A sound file given whole to the output, read again from its start
// through the descriptor the run read: no name is looked up again.
void copyInput(const InputStream& input, const char* infile,
               OutputFile& output) {
  std::int64_t offset = 0;
  for (;;) {
    char* const room = output.reserve(OutputFile::kBufferSize);
    const std::int64_t got = platform::readAt(input.descriptor(), room,
                                              OutputFile::kBufferSize, offset);
    if (got < 0) fatal(messages::kCannotRead, infile);
    if (got == 0) return;
    output.commit(static_cast<std::size_t>(got));
    offset += got;
  }
}

// The parameter lines come from the input where they lie, unless the
// output is written in place: emptying it, were it the input seen through
// a mount, would take them along.
IgesFile::ParameterLines parameterLinesFor(const OutputFile& output) {
  if (output.inPlace() || spoolParametersForTests()) {
    return IgesFile::ParameterLines::kSpooled;
  }
  return IgesFile::ParameterLines::kFromInput;
}

// An output opened to be written in place, compared again where no path
// can change between the check and the write: it must be neither the
// input (when there is one) nor a standard stream.
void checkOpenedInPlace(const OutputFile& output, const char* outfile,
                        const platform::FileIdentity* input) {
  if (!output.inPlace()) return;
  platform::FileIdentity opened;
  if (!platform::identifyFile(output.descriptor(), opened)) {
    fatal(messages::kCannotOpenOutput, outfile);
  }
  if (input != nullptr && input->sameFileAs(opened)) {
    fatal("%s", messages::kSameFile);
  }
  if (isStandardOutputOrError(opened)) {
    fatal(messages::kCannotOpenOutput, outfile);
  }
}

// The input was cut short while mapped: the run ends as the input-changed
// error ends it, from the fault's signal handler, so with safe calls only.
void endAsInputCutShort() {
  const char* text = messages::kInputChanged;
  std::size_t left = sizeof messages::kInputChanged - 1;
  while (left > 0) {
    const std::int64_t written = platform::writeSome(2, text, left);
    if (written <= 0) break;
    text += written;
    left -= static_cast<std::size_t>(written);
  }
  emptyGuardedOutput();
  std::_Exit(1);
}

// A fault in the input's map ends the run from a signal handler, which
// cannot flush standard output: while the input is mapped, each progress
// line goes out as it is printed.
void announce(const char* message, const InputStream& input) {
  progress("%s", message);
  if (input.mapped()) std::fflush(stdout);
}

InputStream::Reading readingFor(const MendHooks& hooks) {
  return hooks.mapInput && !readWithoutMapForTests()
             ? InputStream::Reading::kMapped
             : InputStream::Reading::kThroughBuffer;
}

// Whatever was read of the input must be one file's, as it was when it was
// opened: checked before anything of the output is emptied, and before the
// result takes its name.
void checkInputUnchanged(const InputStream& input) {
  if (!input.unchangedSinceOpened()) fatal("%s", messages::kInputChanged);
}

}  // namespace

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
  checkOpenedInPlace(output, outfile, inputExists ? &input : nullptr);
}

void prepareMirrorOutput(OutputFile& output, const char* root,
                         const char* relative, const char* outfile,
                         const char* infile) {
  if (!output.prepareInMirror(root, relative, outfile)) {
    fatal(messages::kCannotOpenOutput, outfile);
  }
  // Only a platform that writes by path may have taken the in-place way.
  platform::FileIdentity input;
  const bool inputExists = platform::identifyPath(infile, input);
  checkOpenedInPlace(output, outfile, inputExists ? &input : nullptr);
}

void beginRun(void (*onOutOfMemory)()) {
  platform::prepareStandardStreams();
  // A standard output whose reader has gone (surfmend a b | head -1) must
  // lose its lines, not end the run halfway; a file-size limit must give
  // a failed write, reported like any other.
  platform::letFailedWritesFail();
  std::set_new_handler(onOutOfMemory != nullptr ? onOutOfMemory : outOfMemory);
}

namespace {

// The run from its input, opened, to its output, closed; `startOver` as
// IgesFile::load takes it.
int runFrom(InputStream& input, const char* infile, IgesFile& file,
            OutputFile& output, const char* outputName, const MendHooks& hooks,
            void (*startOver)()) {
  announce(messages::kReading, input);
  file.load(input, parameterLinesFor(output), startOver);

  announce(messages::kProcessing, input);
  const int repairs = repairOuterBoundaries(file, hooks.observer);
  // Decided: until here the output is as it was, whatever ends the run.
  // With nothing to repair, the result is an empty file, which never takes
  // the place of a file that holds data.
  if (repairs <= 0) {
    announce(messages::kNoFixRequired, input);
    if (!hooks.copyWhenSound && output.nameHoldsData()) {
      fatal(messages::kOutputNotEmpty, outputName);
    }
  } else {
    if (hooks.mayWrite != nullptr && !hooks.mayWrite(file)) {
      file.confirmParameterLines();
      return repairs;
    }
    announce(messages::kWriting, input);
  }
  holdForTests(RunMoment::kWrite);
  checkInputUnchanged(input);
  if (!output.begin()) fatal(messages::kCannotWrite, outputName);
  if (repairs > 0) {
    file.writeFile(output);
  } else if (hooks.copyWhenSound) {
    copyInput(input, infile, output);
  }
  // The lines no step of the run read are checked now, before anything
  // that was held goes out.
  file.confirmParameterLines();
  checkInputUnchanged(input);
  if (hooks.uninterruptedOnceWritten) platform::holdInterruptionsToTheEnd();
  finishOutput(output, outputName);
  return repairs;
}

// What a run that starts over takes from its first try.
struct FirstTry {
  const char* infile = nullptr;
  const InputStream* input = nullptr;
  OutputFile* output = nullptr;
  const char* outputName = nullptr;
  const MendHooks* hooks = nullptr;
};
FirstTry firstTry;

// The parameter lines taken unseen were no one stride after all: the run
// starts over from the input's first byte, with its lines spooled and
// what it said before the lines were taken not said again, and ends the
// process as the driver would (nothing of the first try took any name).
[[noreturn]] void startOverSpooled() {
  const FirstTry first = firstTry;
  firstTry = {};
  startMessagesOver();
  if (!first.output->startOver())
    fatal(messages::kCannotWrite, first.outputName);
  static IgesFile again;
  InputStream input;
  input.reopen(*first.input);
  static_cast<void>(runFrom(input, first.infile, again, *first.output,
                            first.outputName, *first.hooks, nullptr));
  endRun(0);
}

}  // namespace

int mend(const char* infile, IgesFile& file, OutputFile& output,
         const char* outputName, const MendHooks& hooks) {
  InputStream input;
  if (!input.open(infile, hooks.storedInputOnly, readingFor(hooks))) {
    fatal(messages::kCannotOpenInput, infile);
  }
  if (input.mapped()) platform::onMapFault(endAsInputCutShort);
  // Lines taken unseen need a way back: an output that can take back what
  // was written.
  void (*startOver)() = nullptr;
  if (input.mapped() && output.canStartOver()) {
    firstTry = {infile, &input, &output, outputName, &hooks};
    startOver = startOverSpooled;
  }
  const int repairs =
      runFrom(input, infile, file, output, outputName, hooks, startOver);
  firstTry = {};
  return repairs;
}

}  // namespace surfmend
