#ifndef SURFMEND_TESTS_SUPPORT_TEST_SUPPORT_H_
#define SURFMEND_TESTS_SUPPORT_TEST_SUPPORT_H_

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "iges/directory_entry.h"
#include "iges/global_parameters.h"
#include "support/process.h"

namespace surfmend {
class IgesFile;
class InputStream;
class TrimmedSurface;

// How GoogleTest shows the two records when a comparison fails: every
// field by name. GoogleTest looks for these names.
// NOLINTNEXTLINE(readability-identifier-naming)
void PrintTo(const DirectoryEntry& entry, std::ostream* out);
// NOLINTNEXTLINE(readability-identifier-naming)
void PrintTo(const GlobalParameters& global, std::ostream* out);
}  // namespace surfmend

namespace surfmend::testing_support {

// The test program's private directory (ending in "/"): made under $TMPDIR
// with mkdtemp on first use, removed with its contents when the program ends.
const std::string& privateDirectory();

// A path in the private directory, named after the running test.
std::string tempPath(const std::string& suffix);

// The whole file; ADD_FAILURE() when it cannot be opened, so a missing
// output never passes for an empty one.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, std::string_view contents);
bool fileExists(const std::string& path);
// A new, empty directory named as tempPath(suffix) names a file.
std::string freshDirectory(const std::string& suffix);
// The names in `directory`, sorted.
std::set<std::string> namesIn(const std::string& directory);
// The lines of `text` without their line ends; a last line without one is
// kept too.
std::vector<std::string> linesOf(const std::string& text);

struct CliResult {
  int exitStatus = -1;
  std::string out;
  std::string err;
};

// Runs `argv` as runProcess does, with both standard streams in text form.
CliResult runProgram(const std::vector<std::string>& argv,
                     const ProcessOptions& options = {});
// Runs the built binary with `args`, each passed exactly as given.
CliResult runSurfmend(const std::vector<std::string>& args,
                      const ProcessOptions& options = {});
// Runs the built surfmend-scan with `args` in the same way.
CliResult runScan(const std::vector<std::string>& args,
                  const ProcessOptions& options = {});
// Runs a whole POSIX shell command line (which names the binary itself),
// for what needs a shell's redirections and pipes; only where
// onPosixSystem(). Every path in it goes through shellQuoted.
CliResult runCommand(const std::string& command);
// `text` as one word of a POSIX shell command line, whatever it holds.
std::string shellQuoted(std::string_view text);

// Text the tool wrote, as the tests compare it: each line end must be the
// platform's (a failure of the test otherwise), and comes back as "\n".
// runSurfmend gives both standard streams this way.
std::string inTextForm(const std::string& text, const std::string& what);
// A file the tool wrote, in text form.
std::string readOutput(const std::string& path);
// What a test leaves under an output's name before a run that must fail or
// be interrupted: such a run leaves it as it was, byte for byte.
inline constexpr char kPreviousOutput[] =
    "the previous output, which a failed run leaves as it was\n";

// `value` as printf's `format` (one conversion of a long) gives it.
std::string printed(const char* format, long value);

// The banner every run starts with on standard error.
std::string banner();

// Writes `text` to a temp file and loads it into `file`.
void loadText(IgesFile& file, std::string_view text);

// One entity of a test exchange file.
struct TestEntity {
  int type = 0;
  // The parameter record, packed into 64-column lines with whole tokens,
  // unless `lines` gives the lines explicitly.
  std::string parameters;
  std::vector<std::string> lines;
  std::string status = "00000000";
  int form = 0;
  std::string label;
  std::optional<int> subscript;
};

inline constexpr char kGlobal[] =
    "1H,,1H;,4HTEST,8Htest.igs,10HTestSystem,3H1.0,32,38,6,308,15,4HTEST,"
    "1.,2,2HMM,1,0.01,15H20261221.093000,1.E-06,100.,6HAuthor,7HCompany,"
    "11,0,15H20261221.093000;";

// A well-formed exchange file with correct pointers, counts and columns.
std::string igesText(const std::vector<std::string>& start,
                     std::string_view global,
                     const std::vector<TestEntity>& entities,
                     std::string_view lineEnd = "\n");

// About 1.5 MB of spline curves with one repair in the middle.
std::vector<TestEntity> largeEntities();
// The same, then 4000 entries whose data begins with another type: the
// writer warns for each of them, after the directory, so that a run whose
// standard error is not read stops in the middle of its write.
std::string inputWithLateWarnings(const std::string& start = "late warnings");

// The G lines of `global`, 72 columns a line, each without a line end.
std::vector<std::string> globalLines(std::string_view global);
// The same, each ended by "\n".
std::string globalSection(std::string_view global);

// One 80-column line: `data` padded to 72 columns, the letter, the number.
std::string line(std::string_view data, char letter, int number);
// A P line: 64 data columns, the back pointer and the number.
std::string parameterLine(std::string_view data, int entry, int number);

// The two D lines of an entry, each ended by "\n"; every other field 0.
std::string directoryLines(int type, int pointer, int lineCount, int sequence);

// Everything the current region serves, read with nextChar until the limit.
std::string regionText(IgesFile& file);

// What a TrimmedSurface read, for one comparison.
struct SurfaceValues {
  std::int32_t surface = 0;
  std::int32_t outerFlag = 0;
  std::int32_t innerCount = 0;
  std::int32_t outerBoundary = 0;
  std::vector<std::int32_t> innerBoundaries;
  std::int32_t backPointerCount = 0;
  std::vector<std::int32_t> backPointers;
  std::int32_t propertyCount = 0;
  std::vector<std::int32_t> properties;

  bool operator==(const SurfaceValues&) const = default;
};
SurfaceValues valuesOf(const TrimmedSurface& surface);
// NOLINTNEXTLINE(readability-identifier-naming)
void PrintTo(const SurfaceValues& values, std::ostream* out);

// The manual page rendered by man(1) into `rendered`, one paragraph a line,
// its warnings into `warnings`: the page of POSIX systems, or with
// `forWindows` the one that ships with surfmend.exe. False when man is not
// there to do it.
bool renderManPage(const std::string& rendered, const std::string& warnings,
                   bool forWindows = false, int width = 1000);
// The same for surfmend-scan's page.
bool renderScanManPage(const std::string& rendered, const std::string& warnings,
                       bool forWindows = false, int width = 1000);

// Where the shared corpus of real exchange files lies (it may be absent).
std::string corpusDirectory();

}  // namespace surfmend::testing_support

#endif  // SURFMEND_TESTS_SUPPORT_TEST_SUPPORT_H_
