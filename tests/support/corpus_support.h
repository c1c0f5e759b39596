#ifndef SURFMEND_TESTS_SUPPORT_CORPUS_SUPPORT_H_
#define SURFMEND_TESTS_SUPPORT_CORPUS_SUPPORT_H_

#include <memory>
#include <string>
#include <vector>

namespace surfmend {
class IgesFile;
}  // namespace surfmend

namespace surfmend::testing_support {

// The exchange files of the shared corpus, sorted; empty when it is absent.
std::vector<std::string> corpusFiles();

// Loads `text`, swallowing the warnings that real files give.
std::unique_ptr<IgesFile> loadQuietly(const std::string& text);

// What reading `text` must end with, decided from the text alone, without
// the reader under test: "Error, line N does not continue the file's
// sections.\n" when a line breaks the order of the sections (S, G, D, P,
// then T) and anything but line ends follows it; "Error, DE S declares C
// parameter lines; the file has N.\n" when an entry declares more lines
// than the parameter section holds; "" when reading goes through. For
// files as real producers write them: no NULs, no lines past 80 columns.
std::string expectedReadingError(const std::string& text);

struct DefectiveCopy {
  std::string text;
  std::vector<int> flipped;  // Sequence numbers whose N1 became 0.
  // Those of them whose surface (PTS) is unbounded: a plane of form 0
  // (108), or type 190, 192 or 194. They are left as they are.
  std::vector<int> unbounded;
  // The rest: the repairs.
  std::vector<int> repairable() const;
};

// Turns N1 from 1 to 0, in place, on every other correct type-144 whose N1
// stands on its first parameter line: the defect the tool repairs, made from
// files that do not have it. A file with a reading error is left as it is.
DefectiveCopy makeDefective(const std::string& original);

}  // namespace surfmend::testing_support

#endif  // SURFMEND_TESTS_SUPPORT_CORPUS_SUPPORT_H_
