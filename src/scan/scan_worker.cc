#include "scan/scan_worker.h"

#include <string>
#include <string_view>

#include "app/mend.h"
#include "entities/repair_pass.h"
#include "iges/iges_file.h"
#include "io/output_file.h"
#include "run/diagnostics.h"
#include "scan/path_walk.h"
#include "scan/repair_plan.h"
#include "scan/worker_protocol.h"

namespace surfmend {
namespace {

using worker_protocol::RecordWriter;

// Turns what the run says and finds into records; progress lines are what
// a scan leaves out.
class RecordingRun final : public MessageSink, public RepairObserver {
 public:
  explicit RecordingRun(RecordWriter& writer) : records(writer) {}

  void warningText(std::string_view text) override {
    records.record(worker_protocol::kWarning, text);
  }
  // The run ends right after this: the records must be out first.
  void fatalText(std::string_view text) override {
    records.record(worker_protocol::kFatal, text);
    records.flush();
  }
  void progressText(std::string_view /*text*/) override {}

  void trimmedSurface(int /*sequence*/) override { ++trimmedSurfaces; }
  void repaired(int sequence, int formerPointer) override {
    records.record(worker_protocol::kRepair, std::to_string(sequence) + " " +
                                                 std::to_string(formerPointer));
  }
  void leftUnchanged(int sequence, UnchangedReason reason) override {
    records.record(worker_protocol::kLeftUnchanged,
                   std::to_string(sequence) + " " +
                       std::to_string(static_cast<int>(reason)));
  }

  long trimmedSurfaces = 0;

 private:
  RecordWriter& records;
};

// Messages go to the run's records for as long as it lasts, also when a
// harness unwinds it.
class MessagesRouted {
 public:
  explicit MessagesRouted(MessageSink& sink) { routeMessagesTo(&sink); }
  MessagesRouted(const MessagesRouted&) = delete;
  MessagesRouted& operator=(const MessagesRouted&) = delete;
  ~MessagesRouted() { routeMessagesTo(nullptr); }
};

}  // namespace

namespace {

// `target` past the mirror folder `root` and the separators after it;
// the whole of `target` when it does not begin with `root`.
const char* belowRoot(const char* target, const char* root) {
  const std::string_view whole(target);
  const std::string_view folder(root);
  if (!whole.starts_with(folder)) return target;
  std::size_t at = folder.size();
  while (at < whole.size() &&
         (whole[at] == '/' || whole[at] == pathSeparator())) {
    ++at;
  }
  return target + at;
}

}  // namespace

int scanFile(const char* path, IgesFile& file, worker_protocol::ByteSink& sink,
             bool (*mayWrite)(IgesFile& file), const char* target,
             const char* root) {
  RecordWriter records(sink);
  records.record(worker_protocol::kHello, worker_protocol::kVersion);
  RecordingRun run(records);
  const MessagesRouted routed(run);
  const MendHooks hooks{.observer = &run,
                        .mayWrite = mayWrite,
                        .storedInputOnly = true,
                        .copyWhenSound = target != nullptr,
                        .uninterruptedOnceWritten = target != nullptr};
  OutputFile output;
  if (target != nullptr && root != nullptr) {
    // As surfmend writes it, and a sound file as it is, the way a mirror
    // is written: nothing below the mirror's folder is followed or shared.
    prepareMirrorOutput(output, root, belowRoot(target, root), target, path);
    static_cast<void>(mend(path, file, output, target, hooks));
  } else if (target != nullptr) {
    makeFoldersAbove(target);
    prepareOutput(output, target, path);
    static_cast<void>(mend(path, file, output, target, hooks));
  } else {
    // Writing can warn, and fail, on its own: the answer must be the one
    // surfmend gives, so the repaired file is written, into nothing.
    output.discardEverything();
    static_cast<void>(mend(path, file, output, path, hooks));
  }
  records.record(worker_protocol::kSummary,
                 std::to_string(file.directoryEntryCount()) + " " +
                     std::to_string(run.trimmedSurfaces));
  records.flush();
  return 0;
}

int runScanWorker(const char* path, const char* target, const char* root,
                  IgesFile& file) {
  beginRun();
  worker_protocol::DescriptorSink standardOutput(1);
  return scanFile(path, file, standardOutput, nullptr, target, root);
}

}  // namespace surfmend
