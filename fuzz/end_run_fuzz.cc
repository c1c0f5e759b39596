#include "fuzz/run_ended.h"
#include "run/diagnostics.h"

namespace surfmend {

// Replaces the tool's endRun(): unwinding runs every destructor, so each
// input starts from a clean state and nothing leaks between inputs.
void endRun(int status) { throw fuzzing::RunEnded{status}; }

}  // namespace surfmend
