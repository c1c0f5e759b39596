#include "app/driver.h"
#include "app/mend.h"
#include "iges/iges_file.h"

int main(int argc, char** argv) {
  // Before the first allocation: at any memory limit, running out of it
  // is the run's own error.
  surfmend::beginRun();
  // Static storage, made only now: std::exit() runs its destructor, so
  // every scratch store is closed on every exit path, which a local of
  // main() would not be.
  static surfmend::IgesFile igesFile;
  return surfmend::runDriver(argc, argv, igesFile);
}
