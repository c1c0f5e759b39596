#ifndef SURFMEND_ENTITIES_REPAIR_PASS_H_
#define SURFMEND_ENTITIES_REPAIR_PASS_H_

namespace surfmend {

class IgesFile;

// Learns what the repair pass finds, entity by entity, for a caller that
// reports it. The pass prints its lines all the same.
class RepairObserver {
 public:
  // Every type-144 entity, before it is looked at.
  virtual void trimmedSurface(int sequence) = 0;
  // PTO was `formerPointer` and is now 0.
  virtual void repaired(int sequence, int formerPointer) = 0;
  // Needed the repair, but has more pointers than its data can hold.
  virtual void leftUnchanged(int sequence) = 0;

 protected:
  ~RepairObserver() = default;
};

// Clears the outer-boundary pointer PTO of every type-144 entity whose flag
// N1 says there is no outer-boundary curve (N1 = 0, PTO != 0): the flag is
// believed. Each repaired entity's data is appended to the parameter store
// as a new record, and one line is printed for it. Returns the number of
// repairs. `observer`, when given, learns of every entity on the way.
int repairOuterBoundaries(IgesFile& file, RepairObserver* observer = nullptr);

}  // namespace surfmend

#endif  // SURFMEND_ENTITIES_REPAIR_PASS_H_
