#ifndef SURFMEND_PLATFORM_PROGRAM_WINDOWS_H_
#define SURFMEND_PLATFORM_PROGRAM_WINDOWS_H_

#include <string>
#include <string_view>

// Programs of this one's own folder, started on Windows: for the scan's
// workers and the Explorer launcher. Windows only.
namespace surfmend::platform {

// The path of this program's own executable; empty when it cannot be told.
std::wstring ownExecutable();

// `argument` added to a command line, quoted so that the C runtime's parser
// reads it back unchanged, whatever it holds (blanks, quotes, %, &, !).
void appendQuoted(std::wstring& commandLine, std::wstring_view argument);

// Runs `program` with `arguments` on this process's console and standard
// streams, and waits for it: its exit status, or -1 when it could not be
// started.
int runAndWait(const std::wstring& program,
               const std::wstring& quotedArguments);

}  // namespace surfmend::platform

#endif  // SURFMEND_PLATFORM_PROGRAM_WINDOWS_H_
