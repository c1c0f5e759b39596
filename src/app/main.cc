#include "app/driver.h"
#include "iges/iges_file.h"

// Static storage: std::exit() runs this destructor, so every scratch store is
// closed on every exit path. Locals of main() would not be destroyed.
surfmend::IgesFile igesFile;

int main(int argc, char** argv) {
  return surfmend::runDriver(argc, argv, igesFile);
}
