/*
 * Runs a second copy of the program as a child process with its standard output on a pipe, and
 * reports how that child ended. start() keeps the process handle in process and the pipe's read
 * end in output; readSome() draws on the pipe, and finish() waits for the child, releases both and
 * sets process to -1. That -1 tells the destructor that nothing is left to wait for. finish()
 * needs a successful start() before it.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/handles_windows.h"
#include "platform/program_windows.h"
#include "platform/wide_path_windows.h"
#include "platform/worker_process.h"

namespace surfmend {

using platform::appendQuoted;
using platform::OwnedHandle;
using platform::ownExecutable;
namespace {

// An inheritable copy of a standard handle, or none.
HANDLE inheritableCopy(DWORD which) {
  const HANDLE standard = ::GetStdHandle(which);
  HANDLE copy = nullptr;
  // A missing handle comes back as null and a failed query as INVALID_HANDLE_VALUE; in both cases,
  // or when copying fails, the worker gets no handle for that stream.
  if (standard == nullptr || standard == INVALID_HANDLE_VALUE ||
      !::DuplicateHandle(::GetCurrentProcess(), standard, ::GetCurrentProcess(),
                         &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

// Inheritable handles exist only while one worker is being started, so no
// other worker can take a copy of them.
std::mutex startingWorker;

// The POSIX signal that stands for the exception a process died of, 0 for
// an ordinary exit status.
int signalOfException(DWORD code) {
  // A crash shows up as the exit code itself: 0xC0000005, an access violation, gives 11, while a
  // plain status such as 3 falls to the default and gives 0.
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_STACK_OVERFLOW:
      return 11;  // SIGSEGV
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
      return 4;  // SIGILL
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
      return 8;  // SIGFPE
    case EXCEPTION_BREAKPOINT:
      return 5;  // SIGTRAP
    case STATUS_CONTROL_C_EXIT:
      return 2;        // SIGINT
    case 0xC0000374U:  // STATUS_HEAP_CORRUPTION
    case 0xC0000409U:  // STATUS_STACK_BUFFER_OVERRUN, also abort()'s fast fail
      return 6;        // SIGABRT
    default:
      return 0;
  }
}

}  // namespace

WorkerProcess::~WorkerProcess() {
  if (process < 0) return;
  // Closed before the wait: a worker blocked on a full pipe then has its write fail, where it
  // would otherwise hold up finish() without end.
  output.reset();
  static_cast<void>(finish());
}

bool WorkerProcess::start(const char* /*programName*/,
                          const std::vector<std::string>& arguments) {
  const std::wstring executable = ownExecutable();
  if (executable.empty()) return false;
  std::wstring commandLine;
  appendQuoted(commandLine, executable);
  for (const std::string& argument : arguments) {
    commandLine += L' ';
    appendQuoted(commandLine, platform::wideOf(argument));
  }

  // Declared ahead of the handles and so destroyed after them: the inheritable ones are closed
  // before another start() can go on.
  const std::lock_guard lock(startingWorker);

  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!::CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return false;
  OwnedHandle reading(readEnd);
  // This copy of the write end closes on return, leaving the worker's own; otherwise reading would
  // not come to an end when the worker does. The read end loses its inherit flag next, so that the
  // worker does not hold it open too.
  const OwnedHandle writing(writeEnd);
  ::SetHandleInformation(reading.get(), HANDLE_FLAG_INHERIT, 0);
  const OwnedHandle input(inheritableCopy(STD_INPUT_HANDLE));
  const OwnedHandle error(inheritableCopy(STD_ERROR_HANDLE));

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = writing.get();
  startup.hStdError = error.get();
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(executable.c_str(), commandLine.data(), nullptr,
                        nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, nullptr,
                        nullptr, &startup, &started)) {
    return false;
  }
  ::CloseHandle(started.hThread);
  // On success the descriptor owns the handle, so reading gives it up below; on failure reading
  // still closes it, and the worker is stopped because its output could not be read.
  const int fd = ::_open_osfhandle(
      reinterpret_cast<std::intptr_t>(reading.get()), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    ::TerminateProcess(started.hProcess, 1);
    ::WaitForSingleObject(started.hProcess, INFINITE);
    ::CloseHandle(started.hProcess);
    return false;
  }
  reading.release();
  output = UniqueFd(fd);
  process = reinterpret_cast<std::intptr_t>(started.hProcess);
  return true;
}

std::int64_t WorkerProcess::readSome(char* data, std::size_t count) {
  return platform::readSome(output.get(), data, count);
}

WorkerEnd WorkerProcess::finish() {
  const HANDLE handle = reinterpret_cast<HANDLE>(process);
  ::WaitForSingleObject(handle, INFINITE);
  DWORD code = 0;
  const bool known = ::GetExitCodeProcess(handle, &code) != 0;
  ::CloseHandle(handle);
  process = -1;
  output.reset();
  if (!known) return {};
  if (const int signal = signalOfException(code)) {
    return {WorkerEnd::Way::kSignalled, static_cast<std::uint32_t>(signal)};
  }
  return {WorkerEnd::Way::kExited, static_cast<std::uint32_t>(code)};
}

}  // namespace surfmend
