#ifndef SURFMEND_IO_DIAGNOSTICS_H_
#define SURFMEND_IO_DIAGNOSTICS_H_

namespace surfmend {

// Prints the message to standard error, empties a guarded output and ends
// the run with status 1.
[[noreturn]] void fatal(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// Prints the message to standard error; the run goes on.
void warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints the progress message to standard output. A standard output that
// cannot be written loses the message without changing the run's status.
void progress(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ends the process with `status`. Every way the tool ends a run early goes
// through here, so a harness can replace this one function: it is defined
// in end_run.cc, which CMake builds apart from surfmend_core (the target
// surfmend_end_run). A program that links surfmend_core links that object
// too, or its own endRun, as the fuzz target does.
[[noreturn]] void endRun(int status);

}  // namespace surfmend

#endif  // SURFMEND_IO_DIAGNOSTICS_H_
