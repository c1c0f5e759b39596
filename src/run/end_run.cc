#include <cstdio>
#include <cstdlib>

#include "run/diagnostics.h"

namespace surfmend {

// std::exit, not _exit: the run's IgesFile has static storage, and its
// destructor closes the scratch stores on this path too.
void endRun(int status) {
  std::fflush(stdout);
  std::exit(status);
}

}  // namespace surfmend
