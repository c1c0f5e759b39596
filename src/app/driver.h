#ifndef SURFMEND_APP_DRIVER_H_
#define SURFMEND_APP_DRIVER_H_

namespace surfmend {

class IgesFile;

// One run of the tool on `file`: banner, arguments, opening the output and
// then the input, and the reading, processing and writing phases. Returns
// the exit status of a normal run; a fatal condition ends the process with
// status 1 wherever it is met.
int runDriver(int argc, char** argv, IgesFile& file);

}  // namespace surfmend

#endif  // SURFMEND_APP_DRIVER_H_
