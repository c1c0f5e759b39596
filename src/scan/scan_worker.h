#ifndef SURFMEND_SCAN_SCAN_WORKER_H_
#define SURFMEND_SCAN_SCAN_WORKER_H_

namespace surfmend {

class IgesFile;

// One file's scan, in a process of its own: surfmend's reading and repair
// pass on `path`, and its writing into nothing when there is a repair, so
// that every message and every fatal end is surfmend's. What it finds goes
// to standard output as worker records (worker_protocol.h); a fatal
// condition ends the process with status 1, as it ends surfmend. Returns 0
// at the end of a scan.
int runScanWorker(const char* path, IgesFile& file);

}  // namespace surfmend

#endif  // SURFMEND_SCAN_SCAN_WORKER_H_
