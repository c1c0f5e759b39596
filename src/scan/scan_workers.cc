/*
 * Turns a scan's slot, path and target into a worker's command line for the pool, and writes
 * reports through C stdio.
 */
#include "scan/scan_workers.h"

#include <cstdio>
#include <thread>
#include <vector>

#include "platform/this_process.h"
#include "scan/scan_worker.h"

namespace surfmend {

// Keeps the pointer `name` itself, so that string must outlive this object.
ProcessWorkers::ProcessWorkers(std::size_t slots, const char* name)
    : pool(slots, 1),
      programName(name),
      parent(std::to_string(platform::processId())) {}

bool ProcessWorkers::start(std::size_t slot, const std::string& path,
                           const std::string& target) {
  // The arguments go by position, so without a target the mirror folder is left out even when set.
  if (target.empty()) {
    return pool.start(slot, programName, {kWorkerArgument, parent, path});
  }
  if (mirror.empty()) {
    return pool.start(slot, programName,
                      {kWorkerArgument, parent, path, target});
  }
  return pool.start(slot, programName,
                    {kWorkerArgument, parent, path, target, mirror});
}

void ProcessWorkers::pause(std::chrono::milliseconds time) {
  std::this_thread::sleep_for(time);
}

bool StandardOutput::write(std::string_view text) {
  // A full disk may show only at the flush, since fwrite can succeed by filling the buffer.
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
         std::fflush(stdout) == 0;
}

}  // namespace surfmend
