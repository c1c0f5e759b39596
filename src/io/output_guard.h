#ifndef SURFMEND_IO_OUTPUT_GUARD_H_
#define SURFMEND_IO_OUTPUT_GUARD_H_

namespace surfmend {

// Keeps a run that ends early from leaving a partial output behind, where a
// later step of a pipeline would take it for a finished file. Once armed,
// every fatal error and SIGINT, SIGTERM or SIGHUP empties the output first;
// a signal then ends the process as it would have anyway, so the caller
// still sees it. Signals that the caller set to be ignored stay ignored.
//
// Arm it only with an output that has passed every check and was emptied
// at open: before that the descriptor may still be the input itself.

// `fd` is the run's output, open for writing.
void armOutputGuard(int fd);
// The output is complete, or about to be closed: nothing is emptied any
// more.
void disarmOutputGuard();
// Empties the armed output, when it is a regular file. Async-signal-safe.
void emptyGuardedOutput();

}  // namespace surfmend

#endif  // SURFMEND_IO_OUTPUT_GUARD_H_
