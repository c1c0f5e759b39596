#ifndef SURFMEND_ENTITIES_IGES_ENTITY_H_
#define SURFMEND_ENTITIES_IGES_ENTITY_H_

#include <cstdint>
#include <vector>

#include "iges/directory_entry.h"

namespace surfmend {

class IgesFile;

// The base of every entity class: a directory entry together with the two
// groups of additional pointers that may close any entity's parameter data
// (NV back pointers, NP property pointers). Entities are read from and
// written to their owner, which must outlive them.
//
// A count that the entity's data cannot back (more pointers than its region
// holds characters) makes the entity malformed: nothing more is read, no
// list is made, and the entity must not be written back. So memory for an
// entity's lists is bounded by its own data.
class IgesEntity : public DirectoryEntry {
 public:
  IgesEntity() = default;
  IgesEntity(const IgesEntity&) = delete;
  IgesEntity& operator=(const IgesEntity&) = delete;
  virtual ~IgesEntity() = default;

  // Reads NV, the back pointers, NP and the properties; the owner's reader
  // must stand just after the entity's own parameters.
  void readAdditionalPointers();
  // Writes them into the owner's record being built.
  void writeAdditionalPointers();

  // Whether a count read from the data claimed more than the data holds.
  bool countsExceedData() const { return exceedsData; }

  std::int32_t backPointerCount = 0;
  std::vector<std::int32_t> backPointers;  // Empty unless the count is > 0.
  std::int32_t propertyCount = 0;
  std::vector<std::int32_t> properties;  // Empty unless the count is > 0.
  IgesFile* owner = nullptr;             // Not owned.

 protected:
  // Reads `count` pointers into `list` when the data can hold them; a count
  // of 0 or less reads nothing. Returns false, and marks the entity
  // malformed, when it cannot.
  bool readPointerList(std::int32_t count, std::vector<std::int32_t>& list);

  // Characters of the parameter region that the store held when the entity
  // was read: the most pointers its data can possibly back.
  std::int64_t capacity = 0;
  bool exceedsData = false;
};

}  // namespace surfmend

#endif  // SURFMEND_ENTITIES_IGES_ENTITY_H_
