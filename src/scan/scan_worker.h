#ifndef SURFMEND_SCAN_SCAN_WORKER_H_
#define SURFMEND_SCAN_SCAN_WORKER_H_

namespace surfmend {

class IgesFile;

namespace worker_protocol {
class ByteSink;
}

// The argument, first after the program's name and followed by the
// scanner's process id (platform::endWithParent), one path and, for
// --repair-into, the file to write and the mirror folder it lies in, that
// makes surfmend-scan a worker. Nobody
// types it by accident, and unlike a variable in the environment it reaches no
// other program.
inline constexpr char kWorkerArgument[] = "--surfmend-scan-worker=1";

// One file's scan: surfmend's own pipeline (app/mend.h) on `path`, the
// repaired file written into nothing, so that every message and every
// fatal end is surfmend's. What it finds goes to `sink` as worker records
// (worker_protocol.h); a fatal condition ends the run with status 1 as it
// ends surfmend, once its record is written. `mayWrite` is the pipeline's
// hook (MendHooks). With a `target`, the file is also written there as
// `surfmend path target` writes it, or copied as it is when it is sound,
// with the folders above it made as needed; with a `root` too, `target`
// lies below that mirror folder and is written as a mirror is
// (prepareMirrorOutput). Returns 0 at the end of a scan.
int scanFile(const char* path, IgesFile& file, worker_protocol::ByteSink& sink,
             bool (*mayWrite)(IgesFile& file) = nullptr,
             const char* target = nullptr, const char* root = nullptr);

// The worker process: set up as surfmend is, then scanFile() to standard
// output. `target` and `root` may be nullptr.
int runScanWorker(const char* path, const char* target, const char* root,
                  IgesFile& file);

}  // namespace surfmend

#endif  // SURFMEND_SCAN_SCAN_WORKER_H_
