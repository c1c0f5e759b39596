#ifndef SURFMEND_RUN_OUTPUT_GUARD_H_
#define SURFMEND_RUN_OUTPUT_GUARD_H_

namespace surfmend {

// Keeps a run that ends early from leaving a partial output behind, where a
// later step of a pipeline would take it for a finished file. Once armed,
// every fatal error and every interruption (see platform::onInterrupt)
// empties the output written in place, and removes a replacement that has
// a name; a signal then ends the process as it would have anyway, so the
// caller still sees it. Signals that the caller set to be ignored stay
// ignored.
//
// Arm it only with an output that has passed every check and was emptied
// at open: before that the descriptor may still be the input itself.

// `fd` is the run's output, open for writing.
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
