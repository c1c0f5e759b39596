#include "scan/scan_worker.h"

#include <new>
#include <string>

#include "app/messages.h"
#include "entities/repair_pass.h"
#include "iges/iges_file.h"
#include "io/diagnostics.h"
#include "io/input_stream.h"
#include "io/output_file.h"
#include "io/platform.h"
#include "scan/worker_protocol.h"

namespace surfmend {
namespace {

using worker_protocol::RecordWriter;

// Messages become records; progress lines are what a scan leaves out.
class RecordingSink final : public MessageSink {
 public:
  explicit RecordingSink(RecordWriter& writer) : records(writer) {}

  void warningText(std::string_view text) override {
    records.record(worker_protocol::kWarning, text);
  }
  void fatalText(std::string_view text) override {
    records.record(worker_protocol::kFatal, text);
    records.flush();
  }
  void progressText(std::string_view /*text*/) override {}

 private:
  RecordWriter& records;
};

class RecordingObserver final : public RepairObserver {
 public:
  explicit RecordingObserver(RecordWriter& writer) : records(writer) {}

  void trimmedSurface(int /*sequence*/) override { ++trimmedSurfaces; }
  void repaired(int sequence, int formerPointer) override {
    records.record(worker_protocol::kRepair, std::to_string(sequence) + " " +
                                                 std::to_string(formerPointer));
  }
  void leftUnchanged(int sequence) override {
    records.record(worker_protocol::kLeftUnchanged, std::to_string(sequence));
  }

  long trimmedSurfaces = 0;

 private:
  RecordWriter& records;
};

// Static, as the sink that uses it: the records are still written on the
// way out through a fatal error.
RecordWriter records;
RecordingSink sink(records);

[[noreturn]] void outOfMemory() { fatal("%s", messages::kOutOfMemory); }

}  // namespace

int runScanWorker(const char* path, IgesFile& file) {
  platform::prepareStandardStreams();
  platform::letFailedWritesFail();
  std::set_new_handler(outOfMemory);
  records.record(worker_protocol::kHello, worker_protocol::kVersion);
  routeMessagesTo(&sink);

  InputStream input;
  if (!input.open(path)) fatal(messages::kCannotOpenInput, path);
  file.load(input);
  RecordingObserver observer(records);
  if (repairOuterBoundaries(file, &observer) > 0) {
    // Writing can warn, and fail, on its own: the answer must be the one
    // surfmend gives.
    OutputFile nowhere;
    nowhere.discardEverything();
    file.writeFile(nowhere);
    static_cast<void>(nowhere.close());
  }
  const long entities = (file.lastEntry() + 1) / 2;
  records.record(worker_protocol::kSummary,
                 std::to_string(entities) + " " +
                     std::to_string(observer.trimmedSurfaces));
  records.flush();
  return 0;
}

}  // namespace surfmend
