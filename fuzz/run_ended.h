#ifndef SURFMEND_FUZZ_RUN_ENDED_H_
#define SURFMEND_FUZZ_RUN_ENDED_H_

namespace surfmend::fuzzing {

// Thrown by the fuzz build's endRun(): a fatal exit of the tool is a result
// of the input, not a finding, so control goes back to the fuzz target. The
// tool itself never throws; only this harness does.
struct RunEnded {
  int status;
};

}  // namespace surfmend::fuzzing

#endif  // SURFMEND_FUZZ_RUN_ENDED_H_
