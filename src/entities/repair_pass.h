#ifndef SURFMEND_ENTITIES_REPAIR_PASS_H_
#define SURFMEND_ENTITIES_REPAIR_PASS_H_

namespace surfmend {

class IgesFile;

// Why the pass leaves an entity that needs the repair as it is.
enum class UnchangedReason {
  // More pointers than its data can hold: written back, a few bytes
  // could become gigabytes.
  kCountsExceedData = 1,
  // Its surface has no edge of its own (an unbounded plane, cylinder or
  // cone): without its outer curve the face would have none at all.
  kUnboundedSurface = 2,
};

// Learns what the repair pass finds, entity by entity, for a caller that
// reports it. The pass prints its lines all the same.
class RepairObserver {
 public:
  // Every type-144 entity, before it is looked at.
  virtual void trimmedSurface(int sequence) = 0;
  // PTO was `formerPointer` and is now 0.
  virtual void repaired(int sequence, int formerPointer) = 0;
  // Needed the repair, but stays as it is, for `reason`.
  virtual void leftUnchanged(int sequence, UnchangedReason reason) = 0;

 protected:
  ~RepairObserver() = default;
};

// Clears the outer-boundary pointer PTO of every type-144 entity whose flag
// N1 says there is no outer-boundary curve (N1 = 0, PTO != 0): the flag is
// believed; except where the surface it trims (PTS, when it names an entry
// of the file) is unbounded: a plane of form 0 (type 108) or one of the
// types 190, 192 and 194, on which the pointer is the only bound there is.
// Each repaired entity's data is appended to the parameter store
// as a new record, and one line is printed for it. Returns the number of
// repairs. `observer`, when given, learns of every entity on the way.
int repairOuterBoundaries(IgesFile& file, RepairObserver* observer = nullptr);

}  // namespace surfmend

#endif  // SURFMEND_ENTITIES_REPAIR_PASS_H_
