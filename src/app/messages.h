#ifndef SURFMEND_APP_MESSAGES_H_
#define SURFMEND_APP_MESSAGES_H_

// What the driver prints, exactly as printed. Each condition has one
// constant, used at every place that detects it.
namespace surfmend::messages {

// Progress, on standard output.
inline constexpr char kReading[] = "\nReading input IGES file.\n";
inline constexpr char kProcessing[] = "\nProcessing IGES entities.\n";
inline constexpr char kNoFixRequired[] = "\nNo fix required.\n";
inline constexpr char kWriting[] = "\nWriting output IGES file.\n";

// Usage and errors, on standard error.
inline constexpr char kUsageHeader[] = "Usage:\n";
inline constexpr char kUsageLine[] = "%s infile outfile\n\n";
inline constexpr char kSameFile[] = "Input & output must be different files.\n";
inline constexpr char kCannotOpenOutput[] =
    "Unable to open file %s for output.\n";
inline constexpr char kCannotOpenInput[] =
    "Unable to open file %s for input.\n";
inline constexpr char kOutOfMemory[] = "Error, out of memory.\n";
// Nothing to repair, and the output's name holds a file with data: an
// empty result must not take its place (surfmend fixed.igs model.igs).
inline constexpr char kOutputNotEmpty[] =
    "Output file %s is not empty; it was left as it was.\n";

// After the usage text, when the program was started from Explorer (a
// double-click, a file dropped on it), whose console window would close
// with the text unread: how to use it, and a wait for a key.
inline constexpr char kStartedFromExplorer[] =
    "To repair a file, right-click it in Explorer and choose \"Repair with\n"
    "surfmend\", or run surfmend infile outfile in a console window.\n";
inline constexpr char kPressAnyKey[] = "Press any key to close this window.\n";

}  // namespace surfmend::messages

#endif  // SURFMEND_APP_MESSAGES_H_
