#ifndef SURFMEND_ENTITIES_REPAIR_PASS_H_
#define SURFMEND_ENTITIES_REPAIR_PASS_H_

namespace surfmend {

class IgesFile;

// Clears the outer-boundary pointer PTO of every type-144 entity whose flag
// N1 says there is no outer-boundary curve (N1 = 0, PTO != 0): the flag is
// believed. Each repaired entity's data is appended to the parameter store
// as a new record, and one line is printed for it. Returns the number of
// repairs.
int repairOuterBoundaries(IgesFile& file);

}  // namespace surfmend

#endif  // SURFMEND_ENTITIES_REPAIR_PASS_H_
