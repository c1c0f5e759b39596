#ifndef SURFMEND_ENTITIES_TRIMMED_SURFACE_H_
#define SURFMEND_ENTITIES_TRIMMED_SURFACE_H_

#include <cstdint>
#include <vector>

#include "entities/iges_entity.h"

namespace surfmend {

class IgesFile;

// The Trimmed Parametric Surface, IGES entity type 144. Its data: PTS, N1,
// N2, PTO, the N2 inner-boundary pointers, then the additional pointers.
// Values are held as read; no pointer is followed or validated.
class TrimmedSurface : public IgesEntity {
 public:
  // Reads entry `entrySequence` of `file` and its whole parameter data; warns
  // when the data begins with another entity type.
  TrimmedSurface(IgesFile& file, int entrySequence);
  ~TrimmedSurface() override = default;

  // PTI(index + 1), or 0 for an index outside 0..innerCount-1.
  std::int32_t innerAt(std::int32_t index) const;

  // Appends the parameter data to the owner's store as a new record and
  // points the directory entry at it.
  void writeParameters();

  std::int32_t surface = 0;        // PTS
  std::int32_t outerFlag = 0;      // N1: 0 means no outer-boundary curve.
  std::int32_t innerCount = 0;     // N2
  std::int32_t outerBoundary = 0;  // PTO
  std::vector<std::int32_t> innerBoundaries;  // Empty unless N2 > 0.
};

}  // namespace surfmend

#endif  // SURFMEND_ENTITIES_TRIMMED_SURFACE_H_
