// Writes a large, well-formed IGES file of about the requested size: faces
// made of a B-spline surface (128), four B-spline boundary curves (126), a
// composite curve (102), a curve on surface (142) and a trimmed surface
// (144). Every tenth face has N1 = 0 with PTO set, the defect surfmend
// repairs. Usage: surfmend_generate_iges OUTPUT MEGABYTES (a fraction too)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A small deterministic generator: the same size always gives the same file.
class Random {
 public:
  // Unsigned overflow wraps modulo 2^64, which the sequence relies on. The shift keeps the top 53
  // bits, which a double holds exactly, and dividing by 2^53 gives a value from 0 up to but not
  // including 1.
  double uniform() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  }

 private:
  std::uint64_t state = 0x2545F4914F6CDD1DULL;
};

// Keeps reals distinct from integers in the file: 120 prints as "120" and becomes "120.", while
// 0.5 or 1E-10 already has a point or exponent.
std::string real(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9G", value);
  std::string result = text;
  if (result.find_first_of(".E") == std::string::npos) result += ".";
  return result;
}

// Packs a record into 64-column lines without splitting a token.
std::vector<std::string> pack(const std::vector<std::string>& tokens) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string token = tokens[i] + (i + 1 == tokens.size() ? ";" : ",");
    // The delimiter is already part of the token, so it cannot be pushed past column 64 on its
    // own.
    if (lines.back().size() + token.size() > 64) lines.emplace_back();
    lines.back() += token;
  }
  return lines;
}

// Builds two sections side by side: directory text in memory, parameter lines in a file the caller
// owns. The directory must come first in the output, yet it needs line numbers and counts known
// only as the parameters are packed.
class Writer {
 public:
  explicit Writer(std::FILE* parameterFile) : parameters(parameterFile) {}

  // Adds an entity; returns its sequence number.
  int add(int type, const std::vector<std::string>& tokens, const char* status,
          const char* label, int form = 0) {
    const int sequence = static_cast<int>(directory.size() / 160) * 2 + 1;
    const std::vector<std::string> lines = pack(tokens);
    char text[256];
    // Must run before the loop below advances parameterLine: the entry names its first parameter
    // line, one past the last written. Each half is 80 columns plus a newline.
    std::snprintf(text, sizeof text,
                  "%8d%8ld%8d%8d%8d%8d%8d%8d%8sD%7d\n"
                  "%8d%8d%8d%8zu%8d%16s%8s%8sD%7d\n",
                  type, parameterLine + 1, 0, 1, 0, 0, 0, 0, status, sequence,
                  type, 0, 0, lines.size(), form, "", label, "", sequence + 1);
    directory += text;
    for (const std::string& line : lines) {
      std::fprintf(parameters, "%-64s%8dP%7ld\n", line.c_str(), sequence,
                   ++parameterLine);
    }
    return sequence;
  }

  std::string directory;
  long parameterLine = 0;

 private:
  std::FILE* parameters;
};

std::vector<std::string> bsplineCurve(Random& random, double x0, double y0,
                                      double x1, double y1) {
  // The 5 is the last control point's index and the 3 is the degree, so there must be 6 weights, 6
  // points and 6 + 3 + 1 = 10 knots.
  std::vector<std::string> t = {"126", "5", "3", "0", "0", "1", "0"};
  for (const double knot :
       {0., 0., 0., 0., .33333333, .66666667, 1., 1., 1., 1.}) {
    t.push_back(real(knot));
  }
  for (int i = 0; i < 6; ++i) t.push_back("1.");
  for (int i = 0; i < 6; ++i) {
    const double s = i / 5.0;
    t.push_back(real(x0 + (x1 - x0) * s));
    t.push_back(real(y0 + (y1 - y0) * s));
    t.push_back(real(random.uniform() * 0.5));
  }
  for (const char* tail : {"0.", "1.", "0.", "0.", "1."}) t.push_back(tail);
  return t;
}

std::vector<std::string> bsplineSurface(Random& random, double x, double y) {
  std::vector<std::string> t = {"128", "5", "5", "3", "3",
                                "0",   "0", "1", "0", "0"};
  for (int k = 0; k < 2; ++k) {
    for (const double knot :
         {0., 0., 0., 0., .33333333, .66666667, 1., 1., 1., 1.}) {
      t.push_back(real(knot));
    }
  }
  for (int i = 0; i < 36; ++i) t.push_back("1.");
  // The first index runs fastest. Points lie 20 apart with up to 1 of jitter, so a patch spans
  // about 100 units.
  for (int j = 0; j < 6; ++j) {
    for (int i = 0; i < 6; ++i) {
      t.push_back(real(x + i * 20.0 + random.uniform()));
      t.push_back(real(y + j * 20.0 + random.uniform()));
      t.push_back(real(random.uniform() * 5.0 - 2.5));
    }
  }
  for (const char* tail : {"0.", "1.", "0.", "1."}) t.push_back(tail);
  return t;
}

// Adds children before parents, because a parent's tokens hold the sequence numbers that add()
// returned for them.
void addFace(Writer& writer, Random& random, int face) {
  // Places faces in rows of 100: face 237 starts at x = 37 * 120 = 4440, y = 2 * 120 = 240. The
  // integer division is intended.
  const double x = (face % 100) * 120.0;
  const double y = (face / 100) * 120.0;
  const int surface =
      writer.add(128, bsplineSurface(random, x, y), "00010000", "SURFACE");
  // The first corner is repeated so that edge 3 can use i + 1 and close the loop.
  const double corners[5][2] = {
      {x, y}, {x + 100, y}, {x + 100, y + 100}, {x, y + 100}, {x, y}};
  std::vector<std::string> composite = {"102", "4"};
  for (int i = 0; i < 4; ++i) {
    composite.push_back(std::to_string(
        writer.add(126,
                   bsplineCurve(random, corners[i][0], corners[i][1],
                                corners[i + 1][0], corners[i + 1][1]),
                   "00010000", "EDGE")));
  }
  const int loop = writer.add(102, composite, "00010000", "LOOP");
  const int boundary = writer.add(
      142,
      {"142", "1", std::to_string(surface), "0", std::to_string(loop), "2"},
      "00010005", "BOUNDARY");
  // Picks faces 9, 19, 29 and so on, so a file of fewer than ten faces has no defect.
  const bool defective = face % 10 == 9;
  writer.add(144,
             {"144", std::to_string(surface), defective ? "0" : "1", "0",
              std::to_string(boundary)},
             "00000000", "FACE");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUTPUT MEGABYTES\n", argv[0]);
    return 2;
  }
  // "0.5" gives 500000 bytes. Text that is not a number gives 0, and then no faces are written.
  const long target = static_cast<long>(std::strtod(argv[2], nullptr) * 1e6);
  std::FILE* const parameters = std::tmpfile();
  std::FILE* const output = std::fopen(argv[1], "w");
  if (parameters == nullptr || output == nullptr) {
    std::perror("surfmend_generate_iges");
    return 1;
  }
  Writer writer(parameters);
  Random random;
  // About 81 bytes a line for the directory and the parameter lines.
  for (int face = 0; 81L * (writer.parameterLine +
                            static_cast<long>(writer.directory.size() / 81)) <
                     target;
       ++face) {
    // The size is tested only between faces, so the last one may pass the target.
    addFace(writer, random, face);
  }

  const char* const start[] = {
      "Benchmark model: a grid of trimmed B-spline faces.",
      "Every tenth face has N1 = 0 with PTO set."};
  for (int i = 0; i < 2; ++i)
    std::fprintf(output, "%-72sS%7d\n", start[i], i + 1);
  // Each number before an H counts the characters after it, so change both together.
  const std::string global =
      "1H,,1H;,9HBENCHMARK,13Hbenchmark.igs,16Hsurfmend bench 1,"
      "9HGenerator,32,38,6,308,15,9HBENCHMARK,1.,2,2HMM,1,0.01,"
      "15H20261221.120000,1.E-06,12000.,5HBench,8Hsurfmend,11,0,"
      "15H20261221.120000;";
  int globalLines = 0;
  // Cuts at 72 columns even inside a token: 189 characters make lines of 72, 72 and 45, the last
  // blank-filled.
  for (std::size_t at = 0; at < global.size(); at += 72) {
    std::fprintf(output, "%-72sG%7d\n", global.substr(at, 72).c_str(),
                 ++globalLines);
  }
  std::fputs(writer.directory.c_str(), output);
  // The stream was last written to, and needs repositioning before it can be read.
  std::rewind(parameters);
  char buffer[1 << 16];
  for (std::size_t got;
       (got = std::fread(buffer, 1, sizeof buffer, parameters)) > 0;) {
    std::fwrite(buffer, 1, got, output);
  }
  // The 2 must match the number of start lines above. Directory lines are 81 bytes each with the
  // newline, so the division counts them exactly.
  std::fprintf(output, "S%7dG%7dD%7zuP%7ld%40sT%7d\n", 2, globalLines,
               writer.directory.size() / 81, writer.parameterLine, "", 1);
  // Closing flushes what is still buffered, so a full disk may show only here.
  return std::fclose(output) == 0 ? 0 : 1;
}
