#include <windows.h>
// After windows.h, which it needs.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <tlhelp32.h>
#include <vector>

#include "platform/program_windows.h"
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

HANDLE inheritable(const std::wstring& path, DWORD access, DWORD creation) {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
  return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &attributes, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts the command with standard input on NUL and the other two streams
// on the handles given. Returns 0, or the error that kept it from starting.
DWORD startWithHandles(std::wstring& commandLine, std::wstring& environment,
                       HANDLE out, HANDLE err, DWORD flags,
                       const std::string& workingDirectory,
                       PROCESS_INFORMATION& process) {
  const HANDLE in = inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  const BOOL started = ::CreateProcessW(
      nullptr, commandLine.data(), nullptr, nullptr, TRUE,
      CREATE_UNICODE_ENVIRONMENT | flags, environment.data(),
      workingDirectory.empty() ? nullptr : wide(workingDirectory).c_str(),
      &startup, &process);
  const DWORD lastError = ::GetLastError();
  if (in != INVALID_HANDLE_VALUE) ::CloseHandle(in);
  // A failure must never read as 0, whatever the error it leaves behind.
  return started ? 0 : (lastError != 0 ? lastError : ERROR_GEN_FAILURE);
}

// The same, with standard output and standard error in the two files.
DWORD startProcess(std::wstring& commandLine, std::wstring& environment,
                   const std::string& standardOutput,
                   const std::string& standardError,
                   const std::string& workingDirectory,
                   PROCESS_INFORMATION& process) {
  const HANDLE out =
      inheritable(wide(standardOutput), GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE err =
      inheritable(wide(standardError), GENERIC_WRITE, CREATE_ALWAYS);
  const DWORD error = startWithHandles(commandLine, environment, out, err, 0,
                                       workingDirectory, process);
  for (const HANDLE handle : {out, err}) {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
  return error;
}

std::wstring commandLineOf(const std::vector<std::string>& argv) {
  std::wstring commandLine;
  for (const std::string& argument : argv) {
    if (!commandLine.empty()) commandLine += L' ';
    // The tool's own quoting, which its test checks against the system's
    // parser.
    platform::appendQuoted(commandLine, wide(argument));
  }
  return commandLine;
}

// The inherited environment with the options' variables in place of any
// of the same name, as a block of NUL-ended entries.
std::wstring environmentFor(const ProcessOptions& options) {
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
  return block;
}

int waitFor(const PROCESS_INFORMATION& process) {
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

// Wine now and then fails to start a process at all when many start at
// once; a start that failed ran nothing, so it is tried again.
template <typename Start>
bool startWithRetries(const Start& start) {
  constexpr int kStartAttempts = 5;
  for (int attempt = 1;; ++attempt) {
    const DWORD error = start();
    if (error == 0) return true;
    if (attempt == kStartAttempts) {
      std::fprintf(stderr, "CreateProcessW failed %d times, last error %lu\n",
                   kStartAttempts, static_cast<unsigned long>(error));
      return false;
    }
    ::Sleep(static_cast<DWORD>(200 * attempt));
  }
}

}  // namespace

int runProcess(const std::vector<std::string>& argv,
               const std::string& standardOutput,
               const std::string& standardError,
               const ProcessOptions& options) {
  std::wstring commandLine = commandLineOf(argv);
  std::wstring environment = environmentFor(options);
  PROCESS_INFORMATION process{};
  if (!startWithRetries([&] {
        return startProcess(commandLine, environment, standardOutput,
                            standardError, options.workingDirectory, process);
      })) {
    return 127;
  }
  return waitFor(process);
}

namespace {
// What the pipe holds before a write to it waits.
constexpr DWORD kHeldPipeSize = 65536;
constexpr int kKilledStatus = 137;
}  // namespace

struct HeldRun::Process {
  PROCESS_INFORMATION info{};
  HANDLE stderrReadEnd = nullptr;
  bool running = false;

  int stop() {
    running = false;
    ::CloseHandle(stderrReadEnd);
    return waitFor(info);
  }
};

// The program gets a console of its own, so that the test can send Ctrl-C
// to it alone.
HeldRun::HeldRun(const std::vector<std::string>& argv,
                 const std::string& standardOutput,
                 const ProcessOptions& options)
    : process(std::make_unique<Process>()) {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
  HANDLE writeEnd = nullptr;
  if (!::CreatePipe(&process->stderrReadEnd, &writeEnd, &attributes,
                    kHeldPipeSize)) {
    return;
  }
  ::SetHandleInformation(process->stderrReadEnd, HANDLE_FLAG_INHERIT, 0);
  const HANDLE out =
      inheritable(wide(standardOutput), GENERIC_WRITE, CREATE_ALWAYS);
  std::wstring commandLine = commandLineOf(argv);
  std::wstring environment = environmentFor(options);
  process->running = startWithRetries([&] {
    return startWithHandles(commandLine, environment, out, writeEnd,
                            CREATE_NEW_CONSOLE, options.workingDirectory,
                            process->info);
  });
  if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
  ::CloseHandle(writeEnd);
  if (!process->running) ::CloseHandle(process->stderrReadEnd);
}

HeldRun::~HeldRun() {
  if (process->running) kill();
}

bool HeldRun::waitUntilHeld() {
  for (int wait = 0; process->running && wait < 60000; ++wait) {
    DWORD held = 0;
    if (::PeekNamedPipe(process->stderrReadEnd, nullptr, 0, nullptr, &held,
                        nullptr) &&
        held > kHeldPipeSize - 4096) {
      return true;
    }
    if (::WaitForSingleObject(process->info.hProcess, 1) == WAIT_OBJECT_0) {
      process->stop();
      return false;
    }
  }
  return false;
}

int HeldRun::finish() {
  if (!process->running) return -1;
  char sink[65536];
  DWORD got = 0;
  while (::ReadFile(process->stderrReadEnd, sink, sizeof sink, &got, nullptr) &&
         got > 0) {
  }
  return process->stop();
}

int HeldRun::kill() {
  if (!process->running) return -1;
  ::TerminateProcess(process->info.hProcess, kKilledStatus);
  return process->stop();
}

// Ctrl-C goes to every process on a console: the test joins the program's
// for the moment, ignoring the event itself.
int HeldRun::interrupt() {
  if (!process->running) return -1;
  ::FreeConsole();
  bool attached = ::AttachConsole(process->info.dwProcessId) &&
                  ::SetConsoleCtrlHandler(nullptr, TRUE);
  if (!attached) {
    std::fprintf(stderr, "cannot join the console: error %lu\n",
                 static_cast<unsigned long>(::GetLastError()));
  }
  // The event is handled on a thread of the program's own. Under load Wine
  // now and then loses one, so it is sent again, as a user presses Ctrl-C
  // again; a program that never ends is ended, so that the test goes on.
  bool ended = false;
  for (int sent = 0; attached && !ended && sent < 30; ++sent) {
    attached = ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
    ended =
        ::WaitForSingleObject(process->info.hProcess, 2000) == WAIT_OBJECT_0;
  }
  if (!ended) ::TerminateProcess(process->info.hProcess, kKilledStatus);
  ::FreeConsole();
  ::SetConsoleCtrlHandler(nullptr, FALSE);
  return process->stop();
}

namespace {

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(),
                                         static_cast<int>(text.size()), nullptr,
                                         0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                        result.data(), size, nullptr, nullptr);
  return result;
}

// The rows of the console's screen buffer down to the cursor.
std::vector<std::string> rowsOf(HANDLE console) {
  std::vector<std::string> rows;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(console, &info)) return rows;
  const SHORT width = info.dwSize.X;
  for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
    std::wstring text(static_cast<std::size_t>(width), L' ');
    DWORD read = 0;
    ::ReadConsoleOutputCharacterW(
        console, text.data(), static_cast<DWORD>(width), COORD{0, row}, &read);
    text.resize(read);
    while (!text.empty() && text.back() == L' ') text.pop_back();
    rows.push_back(narrow(text));
  }
  return rows;
}

}  // namespace

// The test takes a console of its own for the run; the program inherits it.
ConsoleRun runOnConsole(const std::vector<std::string>& argv,
                        unsigned codePage) {
  ConsoleRun run;
  ::FreeConsole();
  if (!::AllocConsole()) {
    run.missing = "no console can be made here";
    return run;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
  const HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &attributes, OPEN_EXISTING, 0, nullptr);
  // Wine's console without a display has neither a code page nor a screen
  // buffer that can be read back.
  const bool readable = ::SetConsoleOutputCP(codePage) != 0;
  if (!readable) run.missing = "this console has no code page to set";
  std::wstring commandLine = commandLineOf(argv);
  std::wstring environment = environmentFor({});
  PROCESS_INFORMATION process{};
  if (console != INVALID_HANDLE_VALUE && startWithRetries([&] {
        return startWithHandles(commandLine, environment, console, console, 0,
                                {}, process);
      })) {
    run.exitStatus = waitFor(process);
    run.ran = true;
    if (readable) {
      run.rows = rowsOf(console);
      run.codePageAfter = ::GetConsoleOutputCP();
      run.shown = true;
    }
  }
  if (console != INVALID_HANDLE_VALUE) ::CloseHandle(console);
  ::FreeConsole();
  return run;
}

int interruptedStatus() { return static_cast<int>(STATUS_CONTROL_C_EXIT); }

int killedStatus() { return kKilledStatus; }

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

namespace {

// `path` absolute and in the \\?\ form, which no length limit applies to.
std::wstring unlimited(const std::string& path) {
  const std::wstring given = wide(path);
  const DWORD needed = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  std::wstring full(needed, L'\0');
  full.resize(::GetFullPathNameW(given.c_str(), needed, full.data(), nullptr));
  // That form takes every character as it stands: no separator at the end.
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  if (full.starts_with(L"\\\\?\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

bool removeTreeAt(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return ::DeleteFileW(path.c_str()) != 0;
  }
  bool removed = true;
  // A link to a folder goes alone, without what it leads to.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") {
          removed = removeTreeAt(path + L"\\" + name) && removed;
        }
      } while (::FindNextFileW(search, &found));
      ::FindClose(search);
    }
  }
  return ::RemoveDirectoryW(path.c_str()) != 0 && removed;
}

}  // namespace

bool makeDirectories(const std::string& path) {
  const std::wstring full = unlimited(path);
  // Each folder from the first below the root: \\?\C:\ or
  // \\?\UNC\server\share\.
  const std::size_t root = full.starts_with(L"\\\\?\\UNC\\")
                               ? full.find(L'\\', full.find(L'\\', 8) + 1)
                               : full.find(L'\\', 4);
  for (std::size_t end = full.find(L'\\', root + 1);;
       end = full.find(L'\\', end + 1)) {
    const std::wstring folder = full.substr(0, end);
    if (!::CreateDirectoryW(folder.c_str(), nullptr) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
    if (end == std::wstring::npos) return true;
  }
}

// A program that has just ended can hold its files open for a moment, as
// Wine's processes do: the tree gets a few seconds to be let go.
bool removeTree(const std::string& path) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (removeTreeAt(unlimited(path))) return true;
    ::Sleep(100);
  }
  return false;
}

long processId() { return static_cast<long>(::GetCurrentProcessId()); }

// Through the C runtime, so that getenv() sees it too, and the process's own
// environment block, which children inherit.
void setEnvironment(const std::string& name, const std::string& value) {
  ::_putenv_s(name.c_str(), value.c_str());
  ::SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str());
}

bool onPosixSystem() { return false; }

long HeldRun::processId() const {
  return static_cast<long>(process->info.dwProcessId);
}

std::size_t endLeftChildrenOf(long parent) {
  std::vector<HANDLE> children;
  HANDLE const snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    if (static_cast<long>(entry.th32ParentProcessID) != parent) continue;
    if (HANDLE child = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE,
                                     entry.th32ProcessID)) {
      children.push_back(child);
    }
  }
  ::CloseHandle(snapshot);
  std::size_t ended = 0;
  const ULONGLONG deadline = ::GetTickCount64() + 5000;
  for (HANDLE child : children) {
    const ULONGLONG now = ::GetTickCount64();
    const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
    if (::WaitForSingleObject(child, left) == WAIT_TIMEOUT) {
      ::TerminateProcess(child, 1);
      ::WaitForSingleObject(child, INFINITE);
      ++ended;
    }
    ::CloseHandle(child);
  }
  return ended;
}

bool underWine() {
  HMODULE const ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr &&
         ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

int exitStatusOfSystem(int result) { return result; }

}  // namespace surfmend::testing_support
