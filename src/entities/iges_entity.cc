/*
 * Reads and writes an entity's counted pointer lists through its owner, count first and pointers
 * after, so the owner must already stand at the right place. A count is tested against capacity
 * before its list is sized.
 */
#include "entities/iges_entity.h"

#include "iges/iges_file.h"

namespace surfmend {

bool IgesEntity::readPointerList(std::int32_t count,
                                 std::vector<std::int32_t>& list) {
  if (count <= 0) return true;
  if (count > capacity) {
    exceedsData = true;
    return false;
  }
  list.resize(static_cast<std::size_t>(count));
  owner->readInts(list);
  return true;
}

void IgesEntity::readAdditionalPointers() {
  backPointerCount = owner->readInt();
  if (!readPointerList(backPointerCount, backPointers)) return;
  propertyCount = owner->readInt();
  readPointerList(propertyCount, properties);
}

// The counts go out as read: a negative one is written with no pointers after it.
void IgesEntity::writeAdditionalPointers() {
  owner->writeInt(backPointerCount);
  for (const std::int32_t pointer : backPointers) owner->writeInt(pointer);
  owner->writeInt(propertyCount);
  for (const std::int32_t pointer : properties) owner->writeInt(pointer);
}

}  // namespace surfmend
