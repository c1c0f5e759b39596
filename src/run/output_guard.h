#ifndef SURFMEND_RUN_OUTPUT_GUARD_H_
#define SURFMEND_RUN_OUTPUT_GUARD_H_

namespace surfmend {

// Keeps a run that ends early from leaving a partial output behind, where a
// later step of a pipeline would take it for a finished file. Every fatal
// error, and once the guard watches for them every interruption (see
// platform::onInterrupt), removes the hidden name of a replacement being
// written and empties an armed output written in place; a signal then ends
// the process as it would have anyway, so the caller still sees it.
// Signals that the caller set to be ignored stay ignored.

// From now on interruptions are watched for.
void guardAgainstInterruptions();
// `fd` is the run's output, written in place and just emptied: from now on
// it is emptied again however the run ends early. Arm it only with an
// output that has passed every check, once the run has decided to write:
// until then it stays as it was.
void armOutputGuard(int fd);
// The output is complete, about to be closed, or no longer written in
// place: it is not emptied any more. A replacement is still removed until
// it is installed.
void disarmOutputGuard();
// Empties the armed output, when it is a regular file, and removes a
// replacement. Async-signal-safe.
void emptyGuardedOutput();

}  // namespace surfmend

#endif  // SURFMEND_RUN_OUTPUT_GUARD_H_
