#ifndef SURFMEND_APP_MEND_H_
#define SURFMEND_APP_MEND_H_

// The part of a run that every program built on the repair shares:
// surfmend itself, surfmend-scan's worker and the fuzz target. Whatever
// each adds around it, the reading, the repair, the decision to write and
// the writing are this code, so that their answers agree by construction.
namespace surfmend {

class IgesFile;
class OutputFile;
class RepairObserver;

// Sets the process up for a run, before anything is opened or printed: a
// standard stream that started closed is opened on the null device (else
// the next file opened would take its place), a write that fails fails as
// a write instead of ending the process, and running out of memory ends
// the run with "Error, out of memory." as any other fatal error, or calls
// `outOfMemory` instead when one is given.
void beginRun(void (*outOfMemory)() = nullptr);

// What a caller may add to the pipeline.
struct MendHooks {
  // Learns of every trimmed surface and every repair as the pass meets it.
  RepairObserver* observer = nullptr;
  // Asked after the repair pass, before anything is written, when there is
  // something to write; false leaves the output unwritten. For a harness
  // that bounds a run by the size of the file it would write.
  bool (*mayWrite)(IgesFile& file) = nullptr;
  // The input must lie stored: a FIFO or a device, which could hold the run
  // for ever, is refused as an input that cannot be opened. For a scan,
  // whose file may have changed kind since it was listed.
  bool storedInputOnly = false;
  // A file with nothing to repair is written whole, as it is, instead of
  // as an empty file: for a mirror of a tree.
  bool copyWhenSound = false;
  // From the moment the output is complete, an interruption waits for the
  // process's end: a scan's worker that has given its file the name always
  // lives to report it.
  bool uninterruptedOnceWritten = false;
  // A stored input is read through a map where the platform has one. A
  // file cut short under it then ends the run from a signal handler, with
  // the input-changed error written straight to standard error: only for
  // a run whose messages go to the standard streams.
  bool mapInput = false;
};

// Readies `output` for the file `outfile`, to be written from `infile`,
// without creating, opening for writing or emptying anything under its
// name where a new file can take that name at the end; an output that must
// be written in place is opened, but not emptied. An output that is the
// input (through a link, "./", a second mount, any other spelling), or a
// standard stream, is a fatal error with both files exactly as they were.
void prepareOutput(OutputFile& output, const char* outfile, const char* infile);

// The same for the file `relative` below the mirror folder `root` (`outfile`
// is the two joined): folders are made as needed, no link below `root` is
// followed, and a file that stands there is replaced, never written in
// place, whatever other names it has. A link in the way is the error
// "Unable to open file OUTFILE for output.".
void prepareMirrorOutput(OutputFile& output, const char* root,
                         const char* relative, const char* outfile,
                         const char* infile);

// Opens `infile`, loads it into `file`, repairs it, and, when anything was
// repaired, writes the whole new exchange file into `output` and closes it.
// Progress, warnings and errors go through the diagnostics
// (run/diagnostics.h), with `outputName` as the name a failed write gives.
// A fatal condition ends the run where it is met. Returns the number of
// repairs; except that a run whose mapped parameter lines turn out, late,
// not to be what they looked like starts over with them spooled, says
// nothing twice, and ends the process itself, as the driver would.
int mend(const char* infile, IgesFile& file, OutputFile& output,
         const char* outputName, const MendHooks& hooks = {});

}  // namespace surfmend

#endif  // SURFMEND_APP_MEND_H_
