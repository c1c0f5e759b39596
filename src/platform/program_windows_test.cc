// The quoting of a worker's or a test's command line, checked against the
// system's own parser: each argument comes back as it went in.

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/program_windows.h"

namespace surfmend::platform {
namespace {

std::vector<std::wstring> parsedBack(const std::wstring& commandLine) {
  int count = 0;
  LPWSTR* const arguments = ::CommandLineToArgvW(commandLine.c_str(), &count);
  std::vector<std::wstring> parsed;
  if (arguments == nullptr) return parsed;
  for (int i = 0; i < count; ++i) parsed.emplace_back(arguments[i]);
  ::LocalFree(arguments);
  return parsed;
}

TEST(ProgramWindowsTest, EveryArgumentComesBackAsItWent) {
  const std::vector<std::wstring> arguments = {
      L"plain",
      L"",
      L"with blank",
      L"\"",
      L"a\"b",
      L"tail\\",
      L"tail\\\\",
      L"C:\\folder with blank\\",
      L"\\\"",
      L"\\\\\"x",
      L"\t tab and blank \t",
      L"caf\u00e9 \u6a21\u578b.igs",
      L"%PATH% ^& | < >",
  };
  std::wstring commandLine;
  appendQuoted(commandLine, L"C:\\program.exe");
  for (const std::wstring& argument : arguments) {
    commandLine += L' ';
    appendQuoted(commandLine, argument);
  }
  const std::vector<std::wstring> parsed = parsedBack(commandLine);
  ASSERT_EQ(parsed.size(), arguments.size() + 1);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    EXPECT_TRUE(parsed[i + 1] == arguments[i]) << "argument " << i;
  }
}

}  // namespace
}  // namespace surfmend::platform
