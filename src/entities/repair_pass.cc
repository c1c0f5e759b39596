#include "entities/repair_pass.h"

#include "entities/messages.h"
#include "entities/trimmed_surface.h"
#include "iges/iges_file.h"
#include "run/diagnostics.h"

namespace surfmend {
namespace {

constexpr int kTrimmedSurfaceType = 144;

bool needsRepair(const TrimmedSurface& surface) {
  return surface.outerFlag == 0 && surface.outerBoundary != 0;
}

}  // namespace

int repairOuterBoundaries(IgesFile& file, RepairObserver* observer) {
  int count = 0;
  DirectoryEntry entry;
  file.rewindEntries();
  for (int sequence = file.nextEntry(); sequence != 0;
       sequence = file.nextEntry()) {
    file.readEntry(sequence, entry);
    if (entry.entityType != kTrimmedSurfaceType) continue;
    if (observer != nullptr) observer->trimmedSurface(sequence);

    TrimmedSurface surface(file, sequence);
    if (!needsRepair(surface)) continue;
    // Written back, an entity whose counts its data cannot back would turn
    // a few bytes into gigabytes: such an entity stays as it is.
    if (surface.countsExceedData()) {
      warning(messages::kCountsExceedData, sequence);
      if (observer != nullptr) observer->leftUnchanged(sequence);
      continue;
    }
    if (observer != nullptr) {
      observer->repaired(sequence, surface.outerBoundary);
    }
    surface.outerBoundary = 0;
    progress(messages::kFixed, sequence);
    surface.writeParameters();
    ++count;
  }
  return count;
}

}  // namespace surfmend
