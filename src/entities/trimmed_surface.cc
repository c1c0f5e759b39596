/*
 * Loads a type 144 entity in its constructor and writes it back from its fields, so a caller
 * changes a field and then calls writeParameters.
 */
#include "entities/trimmed_surface.h"

#include "iges/iges_file.h"

namespace surfmend {

TrimmedSurface::TrimmedSurface(IgesFile& file, int entrySequence) {
  file.readEntry(entrySequence, *this);
  owner = &file;
  capacity = file.parameterCapacity(*this);
  file.seekParameters(*this, true);
  surface = file.readInt();
  outerFlag = file.readInt();
  innerCount = file.readInt();
  outerBoundary = file.readInt();
  // Flag and outer pointer are already read here, so they are known even when the count is
  // refused.
  if (!readPointerList(innerCount, innerBoundaries)) return;
  readAdditionalPointers();
}

std::int32_t TrimmedSurface::innerAt(std::int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= innerBoundaries.size()) {
    return 0;
  }
  return innerBoundaries[static_cast<std::size_t>(index)];
}

void TrimmedSurface::writeParameters() {
  owner->beginRecord();
  owner->writeInt(entityType);
  owner->writeInt(surface);
  owner->writeInt(outerFlag);
  owner->writeInt(innerCount);
  owner->writeInt(outerBoundary);
  // innerAt gives 0 past the list's end, so a refused count of 2000000000 would write that many
  // zeros: callers must check countsExceedData first.
  for (std::int32_t index = 0; index < innerCount; ++index) {
    owner->writeInt(innerAt(index));
  }
  writeAdditionalPointers();
  owner->endRecord(*this);
}

}  // namespace surfmend
