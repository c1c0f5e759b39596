/*
 * Makes IGES test input, runs the built programs on it and returns what they wrote, in a form that
 * tests can compare. A typical path goes from igesText() through writeFile() to runSurfmend(),
 * whose output runProcess() puts in files that are read back into a CliResult. What these helpers
 * share is one private directory, in which tempPath() names files after the running test; two
 * calls with the same suffix in one test therefore mean the same file. The PrintTo() functions
 * spell out parsed values when a GoogleTest comparison fails.
 */
#include "support/test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include <gtest/gtest.h>

#include "entities/trimmed_surface.h"
#include "iges/iges_file.h"
#include "io/input_stream.h"
#include "platform/files.h"

namespace surfmend {

// GoogleTest finds PrintTo() by argument-dependent lookup, so it has to stay in the namespace of
// the type it prints. Elsewhere it would be passed over without an error.
void PrintTo(const DirectoryEntry& e, std::ostream* out) {
  *out << "{sequence " << e.sequence << ", type " << e.entityType
       << ", pointer " << e.parameterPointer << ", structure " << e.structure
       << ", font " << e.lineFont << ", level " << e.level << ", view "
       << e.view << ", transform " << e.transform << ", label display "
       << e.labelDisplay << ", status " << e.statusNumber() << ", weight "
       << e.lineWeight << ", color " << e.color << ", lines "
       << e.parameterLineCount << ", form " << e.form << ", label \""
       << e.labelText() << "\", subscript " << e.subscript << "}";
}

// The numbers are the places of the parameters in the Global section. They start at G3 because the
// first two, the delimiters, are not printed.
void PrintTo(const GlobalParameters& g, std::ostream* out) {
  *out << "{G3 \"" << g.productIdSender << "\", G4 \"" << g.fileName
       << "\", G5 \"" << g.nativeSystemId << "\", G6 \""
       << g.preprocessorVersion << "\", G7 " << g.integerBits << ", G8 "
       << g.singleMaxPower << ", G9 " << g.singleDigits << ", G10 "
       << g.doubleMaxPower << ", G11 " << g.doubleDigits << ", G12 \""
       << g.productIdReceiver << "\", G13 " << g.modelScale << ", G14 "
       << g.unitsFlag << ", G15 \"" << g.unitsName << "\", G16 "
       << g.lineWeightGradations << ", G17 " << g.maxLineWidth << ", G18 \""
       << g.fileDate << "\", G19 " << g.minResolution << ", G20 "
       << g.maxCoordinate << ", G21 \"" << g.author << "\", G22 \""
       << g.organization << "\", G23 " << g.versionFlag << ", G24 "
       << g.draftingStandard << ", G25 \"" << g.modelDate << "\"}";
}

}  // namespace surfmend

namespace surfmend::testing_support {
namespace {

// Whole tokens on each line, as most writers lay a record out.
std::vector<std::string> packRecord(std::string_view record) {
  // One empty line to begin with, so that lines.back() is valid at the first token; an empty
  // record thus gives one empty line, not none.
  std::vector<std::string> lines(1);
  std::string token;
  const auto flushToken = [&] {
    // 64 is the width of the data in a parameter line. With 60 characters on the line, a token of
    // 7 starts a new one, as 67 is over 64. Tokens are not split, so each has to fit in 64 by
    // itself.
    if (lines.back().size() + token.size() > 64) lines.emplace_back();
    lines.back() += token;
    token.clear();
  };
  for (const char c : record) {
    token += c;
    if (c == ',' || c == ';') flushToken();
  }
  // Text after the last delimiter is kept too, so a record without its closing semicolon comes out
  // as the test wrote it.
  if (!token.empty()) flushToken();
  return lines;
}

// Text already longer than the width comes back uncut, which would shift every later column of a
// fixed-width line; callers keep within the width.
std::string padded(std::string_view text, std::size_t width) {
  std::string result(text);
  if (result.size() < width) result.append(width - result.size(), ' ');
  return result;
}

// Like padded(), this lets text that is too long through uncut: a number with more digits than its
// field widens the line.
std::string rightAligned(const std::string& text, std::size_t width) {
  return text.size() >= width ? text
                              : std::string(width - text.size(), ' ') + text;
}

std::string number(long value, std::size_t width) {
  return rightAligned(std::to_string(value), width);
}

// The test program's own directory under $TMPDIR, made on first use and
// removed with everything in it when the program ends, so that runs at the
// same time, or by other users, never meet each other's files. Processes
// forked from the program leave it alone; a death test that starts the
// program anew (as on Windows) finds the directory in its environment and
// uses it, instead of making one that its abrupt end would leave behind.
class PrivateDirectory {
 public:
  PrivateDirectory() : owner(processId()) {
    if (const char* inherited = std::getenv(kVariable)) {
      path = inherited;
      // No process has the id -1, so the destructor's comparison fails here and the directory is
      // left to the process that made it.
      owner = -1;
    } else {
      path = makePrivateDirectory();
      if (path.empty()) {
        std::fprintf(stderr, "cannot make a private test directory\n");
        std::abort();
      }
      // The separator is added before the path goes into the environment, because a child takes
      // the value as it stands and tempPath() appends file names to it directly.
      path += "/";
      setEnvironment(kVariable, path);
      // GoogleTest's captured streams go here too: a test that ends the
      // process while one is open leaves nothing in $TMPDIR.
      setEnvironment("TEST_TMPDIR", path);
    }
  }
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;
  ~PrivateDirectory() {
    // A forked child holds a copy of this object with its parent's id in it, so the two ids differ
    // there and the child removes nothing.
    if (processId() != owner) return;
    if (!removeTree(path)) {
      std::fprintf(stderr, "cannot remove %s\n", path.c_str());
    }
  }

  const std::string& name() const { return path; }

 private:
  static constexpr char kVariable[] = "SURFMEND_TEST_PRIVATE_DIRECTORY";
  long owner;
  std::string path;
};

}  // namespace

const std::string& privateDirectory() {
  // Being static, the object is made once and lives until the program's normal end, so the
  // returned reference stays good for all tests.
  static const PrivateDirectory directory;
  return directory.name();
}

namespace {
// Made as the program starts, so that the child of a death test, started
// anew, finds it in its environment.
[[maybe_unused]] const std::string& madeAtStart = privateDirectory();
}  // namespace

namespace {

std::string testName() {
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  // Code that runs outside a test, such as a static initializer, has no current test and shares
  // the name "global".
  std::string name = test == nullptr ? std::string("global")
                                     : std::string(test->test_suite_name()) +
                                           "." + test->name();
  for (char& c : name) {
    // Parameterized tests have slashes in their names, which would point into folders that do not
    // exist: Suite/Case.Name/0 becomes Suite_Case.Name_0.
    if (c == '/') c = '_';
  }
  return name;
}

}  // namespace

std::string tempPath(const std::string& suffix) {
  return privateDirectory() + testName() + suffix;
}

std::string readFile(const std::string& path) {
  // Binary mode keeps CR LF as it is in the file; inTextForm() could not check the line ends if
  // the library had already translated them.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot open " << path;
    return {};
  }
  std::ostringstream contents;
  // For an empty file this insertion sets the failure flag of `contents`, but str() still gives
  // the empty string, which is the right result.
  contents << in.rdbuf();
  return contents.str();
}

void writeFile(const std::string& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

bool fileExists(const std::string& path) { return std::ifstream(path).good(); }

std::string freshDirectory(const std::string& suffix) {
  std::string directory = tempPath(suffix);
  // Removal comes first, so that nothing from an earlier use of the same suffix is left. A
  // directory that is not there counts as removed, so the first use passes as well.
  EXPECT_TRUE(removeTree(directory) && makeDirectories(directory)) << directory;
  return directory;
}

// A final newline adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives "a",
// "" and "b". A last line without a newline counts too.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // When no newline is left, `end` is npos and the length is huge; substr() cuts it to what
    // remains.
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Gives bare names, without those in subfolders. The set puts them in order, since directory
// iteration promises none.
std::set<std::string> namesIn(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

CliResult runProgram(const std::vector<std::string>& argv,
                     const ProcessOptions& options) {
  // Both files are named after the test, so a second run in the same test overwrites them. The
  // texts are read into the result before returning, which keeps earlier results intact.
  const std::string out = tempPath(".stdout");
  const std::string err = tempPath(".stderr");
  const int status = runProcess(argv, out, err, options);
  return {status, inTextForm(readFile(out), "standard output"),
          inTextForm(readFile(err), "standard error")};
}

CliResult runSurfmend(const std::vector<std::string>& args,
                      const ProcessOptions& options) {
  // The installed tool has no test seams: a run that sets one needs the
  // test build.
  const bool seamed =
      std::any_of(options.environment.begin(), options.environment.end(),
                  [](const auto& variable) {
                    // The name alone decides, whatever the value, just as the test build asks only
                    // whether a variable is set. A new seam variable has to be listed here, or the
                    // run goes to the installed program, which ignores it.
                    return variable.first == "SURFMEND_SPOOL_PARAMETERS" ||
                           variable.first == "SURFMEND_NO_MAP" ||
                           variable.first == "SURFMEND_HOLD" ||
                           variable.first == "SURFMEND_SKIP_STREAM_CHECK";
                  });
  std::vector<std::string> argv = {seamed ? SURFMEND_SEAMED_BINARY
                                          : SURFMEND_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, options);
}

CliResult runScan(const std::vector<std::string>& args,
                  const ProcessOptions& options) {
  std::vector<std::string> argv = {SURFMEND_SCAN_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, options);
}

// Where the platform ends lines with a bare LF, the text comes back unchanged. Elsewhere "a\r\nb"
// becomes "a\nb", so tests can compare against one form, and an LF without its CR is reported as a
// failure but kept.
std::string inTextForm(const std::string& text, const std::string& what) {
  const std::string_view end = platform::lineEnd();
  std::string result;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\n' && end != "\n") {
      if (at == 0 || text[at - 1] != '\r') {
        ADD_FAILURE() << what << ": a line ends without CR LF at byte " << at;
      } else {
        // The CR was appended in the previous step, so it is the last character of `result`, and
        // taking it off leaves the LF alone.
        result.pop_back();
      }
    }
    result += text[at];
  }
  return result;
}

std::string readOutput(const std::string& path) {
  return inTextForm(readFile(path), path);
}

std::string shellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // A single-quoted shell string cannot contain a single quote, so the string is closed, an
      // escaped quote added and a new string opened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Needs a POSIX shell. The command is shell text, so a path put into it has to go through
// shellQuoted() first. The output is returned byte for byte, without the line-end check of
// runProgram().
CliResult runCommand(const std::string& command) {
  const std::string out = tempPath(".stdout");
  const std::string err = tempPath(".stderr");
  const int status = runProcess({"/bin/sh", "-c", command}, out, err);
  return {status, readFile(out), readFile(err)};
}

// The format must take exactly one long, as %ld does; a result over 63 characters is cut off.
std::string printed(const char* format, long value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string banner() {
  return " \n"
         "surfmend - fixes improperly set 144 outer boundaries.\n"
         " \n"
         "    The data for the IGES trimmed surface entity, type 144, \n"
         "    potentially conflicting pieces of data:\n"
         "       A flag indicating the outer boundary is present.\n"
         "       A pointer to the data for the outer boundary.\n"
         " \n"
         "    Some CATIA IGES translator releases output 144s which are\n"
         "    incorrect, but for which the QXT fix is wrong.\n"
         " \n"
         "    QXT choses to believe the pointer and resets the flag.\n"
         "    surfmend choses to the flag believe and resets the pointer.\n"
         " \n";
}

void loadText(IgesFile& file, std::string_view text) {
  const std::string path = tempPath(".load.igs");
  writeFile(path, text);
  InputStream input;
  // A failed ASSERT leaves this function but not the test that called it, which goes on with
  // `file` not loaded.
  ASSERT_TRUE(input.open(path.c_str()));
  file.load(input);
}

// The one place that cuts Global text into G lines.
std::vector<TestEntity> largeEntities() {
  // Each 126 record is 284 characters and packs into 5 lines: "126," and 8 values, three lines of
  // 9 values, then the last 5. With the single line of the 144 that makes 14996 parameter lines,
  // over a megabyte of text.
  std::vector<TestEntity> entities;
  for (int i = 0; i < 3000; ++i) {
    std::string record = "126";
    for (int k = 0; k < 40; ++k)
      record += "," + std::to_string(1000 + i + k) + ".5";
    entities.push_back({.type = 126, .parameters = record + ";"});
  }
  entities[1500] = {.type = 144, .parameters = "144,1,0,0,3;"};
  return entities;
}

std::string inputWithLateWarnings(const std::string& start) {
  std::vector<TestEntity> entities = largeEntities();
  for (int i = 0; i < 4000; ++i) {
    // The directory says type 110 but the record begins with 116. These 4000 entities follow the
    // large ones, so their mismatches turn up late in the file.
    entities.push_back({.type = 110, .parameters = "116,0.,0.;"});
  }
  return igesText({start}, kGlobal, entities);
}

std::vector<std::string> globalLines(std::string_view global) {
  std::vector<std::string> lines;
  // The cut falls every 72 characters, even inside a value: 100 characters give one full line and
  // one of 28, padded with blanks. Empty text gives no lines at all.
  for (std::size_t at = 0; at < global.size(); at += 72) {
    lines.push_back(
        line(global.substr(at, 72), 'G', static_cast<int>(lines.size() + 1)));
  }
  return lines;
}

std::string globalSection(std::string_view global) {
  std::string text;
  for (const std::string& each : globalLines(global)) text += each + "\n";
  return text;
}

std::string line(std::string_view data, char letter, int lineNumber) {
  // padded() does not cut, so longer data would push the section letter out of column 73. The
  // result has 80 columns, 72 of data, the letter and a 7-digit number, and no line end.
  EXPECT_LE(data.size(), 72U) << "data of one line";
  return padded(data, 72) + letter + number(lineNumber, 7);
}

std::string parameterLine(std::string_view data, int entry, int lineNumber) {
  // The data has 64 columns here, not 72, because the next 8 hold the number of the entity's first
  // directory line. Together with the letter and line number that again makes 80.
  return padded(data, 64) + number(entry, 8) + 'P' + number(lineNumber, 7);
}

std::string igesText(const std::vector<std::string>& start,
                     std::string_view global,
                     const std::vector<TestEntity>& entities,
                     std::string_view lineEnd) {
  std::vector<std::string> lines;
  lines.reserve(start.size());
  int startCount = 0;
  for (const std::string& text : start)
    lines.push_back(line(text, 'S', ++startCount));
  const std::vector<std::string> global72 = globalLines(global);
  lines.insert(lines.end(), global72.begin(), global72.end());
  const auto globalCount = static_cast<long>(global72.size());
  std::vector<std::string> directory;
  std::vector<std::string> parameters;
  for (std::size_t i = 0; i < entities.size(); ++i) {
    const TestEntity& entity = entities[i];
    // An entity takes two directory lines, so first lines have odd numbers: the third entity, with
    // i = 2, gets 5 and 6.
    const int sequence = static_cast<int>(2 * i + 1);
    // Lines given by the test are used just as they are, so it can choose its own breaks;
    // otherwise the record is packed.
    const std::vector<std::string> records =
        entity.lines.empty() ? packRecord(entity.parameters) : entity.lines;
    const auto pointer = static_cast<long>(parameters.size() + 1);
    for (const std::string& text : records) {
      parameters.push_back(parameterLine(
          text, sequence, static_cast<int>(parameters.size() + 1)));
    }
    // Nine fields of 8 columns: type, parameter pointer, structure, line font, level, view,
    // transform, label display and status. The 72 columns need no padding.
    directory.push_back(number(entity.type, 8) + number(pointer, 8) +
                        number(0, 8) + number(1, 8) + number(0, 8) +
                        number(0, 8) + number(0, 8) + number(0, 8) +
                        rightAligned(entity.status, 8) + 'D' +
                        number(sequence, 7));
    // The second line repeats the type, then has weight, color, parameter line count and form, 16
    // blank columns, label and subscript. An unset subscript stays blank, which differs from 0.
    directory.push_back(number(entity.type, 8) + number(0, 8) + number(0, 8) +
                        number(static_cast<long>(records.size()), 8) +
                        number(entity.form, 8) + std::string(16, ' ') +
                        rightAligned(entity.label, 8) +
                        (entity.subscript ? number(*entity.subscript, 8)
                                          : std::string(8, ' ')) +
                        'D' + number(sequence + 1, 7));
  }
  // Directory and parameter lines are built side by side but written one section after the other,
  // as the format orders them.
  lines.insert(lines.end(), directory.begin(), directory.end());
  lines.insert(lines.end(), parameters.begin(), parameters.end());
  // The last line gives the number of lines in each section: four fields of 8 columns and 40
  // blanks make the 72 before the T.
  lines.push_back("S" + number(startCount, 7) + "G" + number(globalCount, 7) +
                  "D" + number(static_cast<long>(directory.size()), 7) + "P" +
                  number(static_cast<long>(parameters.size()), 7) +
                  std::string(40, ' ') + "T" + number(1, 7));
  std::string text;
  for (const std::string& each : lines) {
    text += each;
    text += lineEnd;
  }
  return text;
}

// Two bare directory lines for tests that put a file together by hand. Unlike in igesText(), the
// fields from level to label display are blank rather than 0.
std::string directoryLines(int type, int pointer, int lineCount, int sequence) {
  return line(number(type, 8) + number(pointer, 8) + std::string(7, ' ') + "0" +
                  number(1, 8) + std::string(std::size_t{4} * 8, ' ') +
                  number(0, 8),
              'D', sequence) +
         "\n" +
         line(number(type, 8) + number(0, 8) + number(0, 8) +
                  number(lineCount, 8) + number(0, 8),
              'D', sequence + 1) +
         "\n";
}

// Reads on from where `file` stands and uses up what it reads. The loop ends at the first true
// from nextChar(), whose character is not added.
std::string regionText(IgesFile& file) {
  std::string text;
  char c = '\0';
  while (!file.nextChar(c)) text += c;
  return text;
}

SurfaceValues valuesOf(const TrimmedSurface& s) {
  // Filled by position: the order here must match the fields of SurfaceValues, as two values of
  // the same type would trade places without an error.
  return {s.surface,       s.outerFlag,       s.innerCount,
          s.outerBoundary, s.innerBoundaries, s.backPointerCount,
          s.backPointers,  s.propertyCount,   s.properties};
}

// Counts are printed beside their lists, so a count that disagrees with its list shows in the
// message. An empty list prints as [].
void PrintTo(const SurfaceValues& v, std::ostream* out) {
  const auto list = [out](const std::vector<std::int32_t>& pointers) {
    *out << "[";
    for (std::size_t i = 0; i < pointers.size(); ++i) {
      *out << (i == 0 ? "" : " ") << pointers[i];
    }
    *out << "]";
  };
  *out << "{PTS " << v.surface << ", N1 " << v.outerFlag << ", N2 "
       << v.innerCount << ", PTO " << v.outerBoundary << ", PTI ";
  list(v.innerBoundaries);
  *out << ", NV " << v.backPointerCount << " ";
  list(v.backPointers);
  *out << ", NP " << v.propertyCount << " ";
  list(v.properties);
  *out << "}";
}

namespace {

bool renderPage(const char* page, const std::string& rendered,
                const std::string& warnings, bool forWindows, int width) {
  // The platform is asked first, since the command line after it needs a POSIX shell. False tells
  // the caller that nothing was rendered.
  if (!onPosixSystem() || std::system("command -v man >/dev/null 2>&1") != 0) {
    return false;
  }
  // Width and locale are fixed, so that line breaks and characters do not depend on the settings
  // of whoever runs the tests.
  ProcessOptions options{.environment = {{"MANWIDTH", std::to_string(width)},
                                         {"LC_ALL", "C.UTF-8"}}};
  // man passes MANROFFOPT on to the formatter, where -rW1 sets the number register W to 1.
  if (forWindows) options.environment.emplace_back("MANROFFOPT", "-rW1");
  // A nonzero status is recorded as a test failure, yet the function still returns true, which
  // says that man was run and not that it succeeded.
  EXPECT_EQ(runProcess({"man", "--warnings", "-l", page}, rendered, warnings,
                       options),
            0);
  return true;
}

}  // namespace

bool renderManPage(const std::string& rendered, const std::string& warnings,
                   bool forWindows, int width) {
  return renderPage(SURFMEND_MAN_PAGE, rendered, warnings, forWindows, width);
}

bool renderScanManPage(const std::string& rendered, const std::string& warnings,
                       bool forWindows, int width) {
  return renderPage(SURFMEND_SCAN_MAN_PAGE, rendered, warnings, forWindows,
                    width);
}

std::string corpusDirectory() { return SURFMEND_CORPUS; }

}  // namespace surfmend::testing_support
