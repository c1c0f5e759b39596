#include "entities/repair_pass.h"

#include "entities/messages.h"
#include "entities/trimmed_surface.h"
#include "iges/directory_entry.h"
#include "iges/iges_file.h"
#include "run/diagnostics.h"

namespace surfmend {
namespace {

constexpr int kTrimmedSurfaceType = 144;

bool needsRepair(const TrimmedSurface& surface) {
  return surface.outerFlag == 0 && surface.outerBoundary != 0;
}

// Whether PTS names an entry of the file whose surface has no edge: the
// unbounded plane (type 108 of form 0, and the plane surface, 190), the
// right circular cylinder (192) and cone (194).
bool liesOnUnboundedSurface(IgesFile& file, const TrimmedSurface& surface) {
  const int pts = surface.surface;
  if (pts < 1 || pts > file.lastEntry() || pts % 2 == 0) return false;
  DirectoryEntry target;
  file.readEntry(pts, target);
  switch (target.entityType) {
    case 108:
      return target.form == 0;
    case 190:
    case 192:
    case 194:
      return true;
    default:
      return false;
  }
}

// The entity stays as it is: the warning, and the observer told.
void leaveUnchanged(const char* message, int sequence, UnchangedReason reason,
                    RepairObserver* observer) {
  warning(message, sequence);
  if (observer != nullptr) observer->leftUnchanged(sequence, reason);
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
    // On a surface without an edge the flag is what is wrong: the pointer
    // is the face's only bound.
    if (liesOnUnboundedSurface(file, surface)) {
      leaveUnchanged(messages::kUnboundedSurface, sequence,
                     UnchangedReason::kUnboundedSurface, observer);
      continue;
    }
    // Written back, an entity whose counts its data cannot back would turn
    // a few bytes into gigabytes: such an entity stays as it is.
    if (surface.countsExceedData()) {
      leaveUnchanged(messages::kCountsExceedData, sequence,
                     UnchangedReason::kCountsExceedData, observer);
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
