// The Windows side of this_process.h: console events stand for signals.

#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/handles_windows.h"
#include "platform/this_process.h"

namespace surfmend::platform {
namespace {

std::atomic<void (*)()> interruptHandler{nullptr};
// The thread that runs the tool, stopped before the handler empties or
// removes anything: the console calls the handler on a thread of its own.
HANDLE mainThread = nullptr;
// Held by InterruptionsHeld, so that an interruption waits until, say, the
// output's name leads to the old file or the new one.
SRWLOCK interruptionLock = SRWLOCK_INIT;

void stopMainThread() {
  if (mainThread == nullptr ||
      ::SuspendThread(mainThread) == static_cast<DWORD>(-1)) {
    return;
  }
  // SuspendThread only asks; asking for the context waits until it holds.
  CONTEXT context{};
  context.ContextFlags = CONTEXT_CONTROL;
  static_cast<void>(::GetThreadContext(mainThread, &context));
}

// The console's output code page before the run, while the run has it set
// to UTF-8; 0 when the run changed nothing.
std::atomic<UINT> consoleCodePageBefore{0};
bool standardOutputIsConsole = false;

bool isConsole(std::FILE* stream) {
  DWORD mode = 0;
  return ::GetConsoleMode(handleOf(::_fileno(stream)), &mode) != 0;
}

void restoreConsoleCodePage() {
  if (const UINT before = consoleCodePageBefore.exchange(0)) {
    ::SetConsoleOutputCP(before);
  }
}

// The console shows the bytes it is given in its output code page: set to
// UTF-8 for the run, names with accents or CJK characters show as they are.
void showUtf8OnConsole() {
  standardOutputIsConsole = isConsole(stdout);
  if (!standardOutputIsConsole && !isConsole(stderr)) return;
  const UINT before = ::GetConsoleOutputCP();
  if (before == 0 || before == CP_UTF8 || !::SetConsoleOutputCP(CP_UTF8)) {
    return;
  }
  consoleCodePageBefore.store(before);
  std::atexit(restoreConsoleCodePage);
}

// For a run that ends itself: whether it does, and the event noted.
std::atomic<void (*)()> wakeRun{nullptr};
std::atomic<bool> eventNoted{false};
std::atomic<DWORD> notedEvent{CTRL_C_EVENT};
std::atomic<DWORD> graceMs{0};
// Set by the thread that holds the interruption lock to the process's end.
std::atomic<bool> heldToTheEnd{false};

BOOL WINAPI handleConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  if (void (*const wake)() = wakeRun.load();
      wake != nullptr && !eventNoted.exchange(true)) {
    notedEvent.store(event);
    wake();
    // On this thread of its own, the grace: the run ends itself first.
    ::Sleep(graceMs.load());
    if (void (*const handler)() = interruptHandler.load()) handler();
    endAsInterrupted();
  }
  ::AcquireSRWLockExclusive(&interruptionLock);
  stopMainThread();
  if (void (*const handler)() = interruptHandler.load()) handler();
  restoreConsoleCodePage();
  // The run ends here, as the interruption would end it, with the main
  // thread still stopped: without the C runtime's and the loader's exit,
  // which can wait for ever on a lock that thread holds (it may be in the
  // middle of a write to standard error). The system closes every handle,
  // and so deletes the scratch files and a replacement not installed.
  ::TerminateProcess(::GetCurrentProcess(),
                     event == CTRL_C_EVENT ? STATUS_CONTROL_C_EXIT : 1);
  return TRUE;  // Not reached: TerminateProcess of this process returns not.
}

}  // namespace

// The lock is not taken twice by the thread that holds it to the end.
InterruptionsHeld::InterruptionsHeld() : saved{} {
  if (heldToTheEnd.load()) return;
  ::AcquireSRWLockExclusive(&interruptionLock);
  saved[0] = 1;
}

InterruptionsHeld::~InterruptionsHeld() {
  if (saved[0] != 0) ::ReleaseSRWLockExclusive(&interruptionLock);
}

void holdInterruptionsToTheEnd() {
  if (heldToTheEnd.load()) return;
  ::AcquireSRWLockExclusive(&interruptionLock);
  heldToTheEnd.store(true);
}

bool isSystemHelpSwitch(std::string_view argument) { return argument == "/?"; }

std::int64_t processId() { return ::GetCurrentProcessId(); }

// The scan's job object ends its workers, but a worker that the scan
// started and did not yet put in the job when it died is in none: it
// watches the scan itself. A process id can be reused once its process
// has gone, so the one found must be older than this process.
bool endWithParent(std::int64_t parent) {
  HANDLE const opened =
      ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                    static_cast<DWORD>(parent));
  if (opened == nullptr) return false;
  OwnedHandle scan(opened);
  FILETIME scanStart{};
  FILETIME ownStart{};
  FILETIME unused[3] = {};
  if (!::GetProcessTimes(scan.get(), &scanStart, &unused[0], &unused[1],
                         &unused[2]) ||
      !::GetProcessTimes(::GetCurrentProcess(), &ownStart, &unused[0],
                         &unused[1], &unused[2]) ||
      ::CompareFileTime(&scanStart, &ownStart) > 0 ||
      ::WaitForSingleObject(scan.get(), 0) != WAIT_TIMEOUT) {
    return false;
  }
  // Ends the process with the scan; nothing to clean up, as the system
  // deletes the worker's unfinished output with its last handle.
  HANDLE const watcher = ::CreateThread(
      nullptr, 0,
      [](void* handle) -> DWORD {
        ::WaitForSingleObject(static_cast<HANDLE>(handle), INFINITE);
        ::TerminateProcess(::GetCurrentProcess(), 1);
        return 0;
      },
      scan.get(), 0, nullptr);
  if (watcher == nullptr) return false;
  ::CloseHandle(watcher);
  // The watcher waits on the handle for the life of the process.
  static_cast<void>(scan.release());
  return true;
}

int usableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) &&
      process != 0) {
    int count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0
             ? static_cast<int>(info.dwNumberOfProcessors)
             : 1;
}

bool consoleIsOursAlone() {
  DWORD processes[2] = {};
  DWORD mode = 0;
  return ::GetConsoleProcessList(processes, 2) == 1 &&
         ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

void waitForKey() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  ::FlushConsoleInputBuffer(input);
  for (;;) {
    INPUT_RECORD record{};
    DWORD read = 0;
    if (!::ReadConsoleInputW(input, &record, 1, &read) || read == 0) return;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) {
      return;
    }
  }
}

bool standardStreamIsOpen(int which) {
  std::FILE* const streams[] = {stdin, stdout, stderr};
  if (which < 0 || which > 2) return false;
  const int fd = ::_fileno(streams[which]);
  return fd >= 0 && handleOf(fd) != INVALID_HANDLE_VALUE;
}

void prepareStandardStreams() {
  const struct {
    std::FILE* stream;
    const char* mode;
  } streams[] = {{stdin, "r"}, {stdout, "w"}, {stderr, "w"}};
  for (const auto& each : streams) {
    const int fd = ::_fileno(each.stream);
    if (fd >= 0 && handleOf(fd) != INVALID_HANDLE_VALUE) continue;
    static_cast<void>(std::freopen("NUL", each.mode, each.stream));
  }
  // A console makes the runtime write standard output unbuffered, one
  // call per character: buffered as on POSIX, a run with many repair lines
  // is four times faster. Standard error stays unbuffered.
  std::setvbuf(stdout, nullptr, _IOFBF, 4096);
  showUtf8OnConsole();
}

bool progressNeedsFlush() { return standardOutputIsConsole; }

void letFailedWritesFail() {}

void onInterrupt(void (*handler)()) {
  interruptHandler.store(handler);
  if (mainThread == nullptr) {
    static_cast<void>(::DuplicateHandle(
        ::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(),
        &mainThread, THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, 0));
  }
  ::SetConsoleCtrlHandler(handleConsoleEvent, TRUE);
}

void onInterruptLetRunEnd(void (*wake)(), void (*handler)(),
                          std::chrono::milliseconds grace) {
  graceMs.store(static_cast<DWORD>(grace.count()));
  wakeRun.store(wake);
  onInterrupt(handler);
}

bool interrupted() { return eventNoted.load(); }

void endAsInterrupted() {
  restoreConsoleCodePage();
  ::TerminateProcess(::GetCurrentProcess(), notedEvent.load() == CTRL_C_EVENT
                                                ? STATUS_CONTROL_C_EXIT
                                                : 1);
  ::ExitProcess(1);  // Not reached.
}

}  // namespace surfmend::platform
