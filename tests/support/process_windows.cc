#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"

namespace surfmend::testing_support {
namespace {

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int size = ::MultiByteToWideChar(
      CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                        result.data(), size);
  return result;
}

// One argument as the C runtime's parser reads it back: quoted, with the
// backslashes before a quote doubled.
std::wstring quoted(const std::wstring& argument) {
  std::wstring result = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    result.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    result += c;
  }
  result.append(2 * backslashes, L'\\');
  return result + L"\"";
}

HANDLE inheritable(const std::wstring& path, DWORD access, DWORD creation) {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
  return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &attributes, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts the command with its standard streams on NUL and the two files.
// Returns 0, or the error that kept it from starting.
DWORD startProcess(std::wstring& commandLine, std::wstring& environment,
                   const std::string& standardOutput,
                   const std::string& standardError,
                   const std::string& workingDirectory,
                   PROCESS_INFORMATION& process) {
  const HANDLE in = inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  const HANDLE out =
      inheritable(wide(standardOutput), GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE err =
      inheritable(wide(standardError), GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  const BOOL started = ::CreateProcessW(
      nullptr, commandLine.data(), nullptr, nullptr, TRUE,
      CREATE_UNICODE_ENVIRONMENT, environment.data(),
      workingDirectory.empty() ? nullptr : wide(workingDirectory).c_str(),
      &startup, &process);
  const DWORD lastError = ::GetLastError();
  // A failure must never read as 0, whatever the error it leaves behind.
  const DWORD error =
      started ? 0 : (lastError != 0 ? lastError : ERROR_GEN_FAILURE);
  for (const HANDLE handle : {in, out, err}) {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
  return error;
}

}  // namespace

int runProcess(const std::vector<std::string>& argv,
               const std::string& standardOutput,
               const std::string& standardError,
               const ProcessOptions& options) {
  std::wstring commandLine;
  for (const std::string& argument : argv) {
    if (!commandLine.empty()) commandLine += L' ';
    commandLine += quoted(wide(argument));
  }
  // The inherited environment with the additions, as a block of
  // NUL-ended entries.
  std::wstring block;
  if (LPWCH current = ::GetEnvironmentStringsW()) {
    for (LPWCH each = current; *each != L'\0'; each += std::wcslen(each) + 1) {
      // Names are the same in any letter case, as Windows compares them.
      bool replaced = false;
      for (const auto& setting : options.environment) {
        const std::wstring name = wide(setting.first + "=");
        replaced =
            replaced || ::_wcsnicmp(each, name.c_str(), name.size()) == 0;
      }
      if (replaced) continue;
      block += each;
      block += L'\0';
    }
    ::FreeEnvironmentStringsW(current);
  }
  for (const auto& [name, value] : options.environment) {
    block += wide(name + "=" + value);
    block += L'\0';
  }
  block += L'\0';

  // Wine now and then fails to start a process at all when many start at
  // once; a start that failed ran nothing, so it is tried again.
  constexpr int kStartAttempts = 5;
  PROCESS_INFORMATION process{};
  for (int attempt = 1;; ++attempt) {
    const DWORD error =
        startProcess(commandLine, block, standardOutput, standardError,
                     options.workingDirectory, process);
    if (error == 0) break;
    if (attempt == kStartAttempts) {
      std::fprintf(stderr, "CreateProcessW failed %d times, last error %lu\n",
                   kStartAttempts, static_cast<unsigned long>(error));
      return 127;
    }
    ::Sleep(static_cast<DWORD>(200 * attempt));
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

std::string makePrivateDirectory() {
  std::error_code error;
  const std::filesystem::path base =
      std::filesystem::temp_directory_path(error);
  if (error) return {};
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    const std::filesystem::path candidate =
        base / ("surfmend-test-" + std::to_string(::GetCurrentProcessId()) +
                "-" + std::to_string(::GetTickCount64() + attempt));
    if (std::filesystem::create_directory(candidate, error)) {
      return candidate.generic_string();
    }
  }
  return {};
}

long processId() { return static_cast<long>(::GetCurrentProcessId()); }

bool hasPosixShell() { return false; }

int exitStatusOfSystem(int result) { return result; }

}  // namespace surfmend::testing_support
