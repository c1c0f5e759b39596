/*
 * Finds this executable's path, and starts another program with a quoted command line and waits
 * for it to end. runAndWait() quotes the program name itself with appendQuoted(), but appends the
 * arguments verbatim, so they must already be quoted.
 */
#include "platform/program_windows.h"

#include <windows.h>

#include <string>

#include "platform/handles_windows.h"

namespace surfmend::platform {

std::wstring ownExecutable() {
  std::wstring path(32768, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(),
                                            static_cast<DWORD>(path.size()));
  // Zero means failure, and a truncated path returns the full buffer size; both give an empty
  // string.
  path.resize(length < path.size() ? length : 0);
  return path;
}

void appendQuoted(std::wstring& line, std::wstring_view argument) {
  line += L'"';
  // Backslashes are held back until the next character shows whether to double them: a\"b is
  // written as a\\\"b, while a\b stays unchanged.
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote, and before the closing one, are doubled.
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

int runAndWait(const std::wstring& program,
               const std::wstring& quotedArguments) {
  std::wstring commandLine;
  appendQuoted(commandLine, program);
  if (!quotedArguments.empty()) commandLine += L' ' + quotedArguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  // CreateProcessW may write to the command line, so it gets a mutable local buffer.
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr,
                        FALSE, CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                        &startup, &started)) {
    return -1;
  }
  ::CloseHandle(started.hThread);
  const OwnedHandle process(started.hProcess);
  ::WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) return -1;
  return static_cast<int>(code);
}

}  // namespace surfmend::platform
