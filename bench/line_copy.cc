// The floor for a plain line-by-line tool: copies a file line by line with
// stdio. Usage: surfmend_line_copy INPUT OUTPUT
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT\n", argv[0]);
    return 2;
  }
  std::FILE* const input = std::fopen(argv[1], "r");
  std::FILE* const output = std::fopen(argv[2], "w");
  if (input == nullptr || output == nullptr) return 1;
  char line[256];
  while (std::fgets(line, sizeof line, input) != nullptr) {
    std::fputs(line, output);
  }
  std::fclose(input);
  return std::fclose(output) == 0 ? 0 : 1;
}
