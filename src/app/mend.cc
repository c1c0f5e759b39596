#include "app/mend.h"

#include <new>

#include "app/messages.h"
#include "entities/repair_pass.h"
#include "iges/iges_file.h"
#include "io/input_stream.h"
#include "io/messages.h"
#include "io/output_file.h"
#include "platform/this_process.h"
#include "run/diagnostics.h"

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

}  // namespace

void beginRun(void (*onOutOfMemory)()) {
  platform::prepareStandardStreams();
  // A standard output whose reader has gone (surfmend a b | head -1) must
  // lose its lines, not end the run halfway; a file-size limit must give
  // a failed write, reported like any other.
  platform::letFailedWritesFail();
  std::set_new_handler(onOutOfMemory != nullptr ? onOutOfMemory : outOfMemory);
}

int mend(const char* infile, IgesFile& file, OutputFile& output,
         const char* outputName, const MendHooks& hooks) {
  InputStream input;
  if (!input.open(infile, hooks.storedInputOnly)) {
    fatal(messages::kCannotOpenInput, infile);
  }

  progress("%s", messages::kReading);
  file.load(input);

  progress("%s", messages::kProcessing);
  const int repairs = repairOuterBoundaries(file, hooks.observer);
  // Decided: until here the output is as it was, whatever ends the run.
  // With nothing to repair, the result is an empty file.
  if (repairs <= 0) {
    progress("%s", messages::kNoFixRequired);
  } else {
    if (hooks.mayWrite != nullptr && !hooks.mayWrite(file)) return repairs;
    progress("%s", messages::kWriting);
  }
  if (!output.begin()) fatal(messages::kCannotWrite, outputName);
  if (repairs > 0) file.writeFile(output);
  finishOutput(output, outputName);
  return repairs;
}

}  // namespace surfmend
