#ifndef SURFMEND_IGES_PARAMETER_READER_H_
#define SURFMEND_IGES_PARAMETER_READER_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "iges/delimiters.h"
#include "iges/directory_entry.h"
#include "iges/run_index.h"
#include "io/scratch_store.h"

namespace surfmend {

// The free-format parameter reader over one store of fixed-width lines: one
// pass over the current region, one character at a time, with no look-ahead
// and no push-back.
//
// The readers have no failure path: an empty parameter, and every parameter
// after the record delimiter or past the region, reads as its empty value.
//
// The store's position is the reader's: anything else that uses the store
// (the parameter writer appends to the same one) leaves it elsewhere, so
// every read after such a use starts by making a region current.
class ParameterReader {
 public:
  // Whether a scan that runs long may jump over whole lines of a run. Only
  // for stores of 64-character parameter lines, which the run index knows.
  enum class LongRuns { kReadEach, kJumpLines };

  // The store and the delimiters must outlive the reader.
  ParameterReader(ScratchStore& parameterStore,
                  const Delimiters& fileDelimiters, LongRuns longRunRule);
  ParameterReader(const ParameterReader&) = delete;
  ParameterReader& operator=(const ParameterReader&) = delete;

  // Makes the `length` characters from `offset` on the current region.
  void setRegion(std::int64_t offset, std::int64_t length);
  // Makes `entry`'s parameter data the current region. With `checkType`,
  // reads the entity type at its head and warns when it is not the entry's.
  void seekParameters(const DirectoryEntry& entry, bool checkType);
  // The type check of seekParameters() made on `head`, the first stored
  // characters of `entry`'s region, when they settle it: blanks, one to
  // nine digits and a delimiter, as nearly every entity starts. Returns
  // false, having done nothing, for any other head.
  bool checkTypeFromHead(const DirectoryEntry& entry,
                         std::string_view head) const;
  // How many characters of `entry`'s parameter region the store holds now.
  std::int64_t parameterCapacity(const DirectoryEntry& entry) const;

  // Yields the next character of the region and returns false. Past the
  // region's limit it yields NUL and returns true, so "true" means the
  // region has ended. Past the stored data but inside the region it yields
  // the character with code 255.
  bool nextChar(char& c);
  // One Hollerith string (nH followed by n characters).
  std::string readString();
  std::int32_t readInt();
  void readInts(std::span<std::int32_t> values);
  double readReal();
  void readReals(std::span<double> values);

  // How many characters the reader has taken from its store: its work,
  // which a jump over whole lines does not add to.
  std::int64_t charactersRead() const { return storeReads; }

 private:
  char advance();
  // The end-of-record rule: a record delimiter as the current character
  // ends the region there.
  void endRecordAt(char current);
  void skipToDelimiter(char& current);
  char skipBlanks();
  // Reads over one '+' or '-' at `c`; true for '-'.
  bool readSign(char& c);
  // Whether every position left in the region lies past the stored data.
  bool regionRestIsPastStore() const;
  // Inside a scan that has run long: consumes whole parameter lines of
  // `run` from the next character on, leaving the last `keep` characters of
  // the run unread. Returns the number of characters consumed.
  std::int64_t jumpOverRun(RunIndex::Run run, std::int64_t keep);

  ScratchStore& store;
  const Delimiters& delimiters;
  const LongRuns longRuns;
  // The region: positions 0..readLimit of it may be served.
  std::int64_t readPos = 0;
  std::int64_t readLimit = 0;
  std::int64_t storeReads = 0;
  // Made the first time one scan runs long: well-formed files never need it.
  std::unique_ptr<RunIndex> runIndex;
};

}  // namespace surfmend

#endif  // SURFMEND_IGES_PARAMETER_READER_H_
