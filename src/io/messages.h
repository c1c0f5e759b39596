#ifndef SURFMEND_IO_MESSAGES_H_
#define SURFMEND_IO_MESSAGES_H_

// The texts of the plumbing's failures, exactly as printed on standard
// error. Each layer keeps its own texts beside its code; the manual page
// test reads all of them.
namespace surfmend::messages {

inline constexpr char kCannotRead[] = "Unable to read file %s.\n";
inline constexpr char kCannotWrite[] = "Unable to write file %s.\n";
// The line after kCannotWrite where the output could not be replaced
// because another program holds it open (Windows).
inline constexpr char kOutputInUse[] =
    "The file is open in another program, which keeps it from being "
    "replaced.\n";
inline constexpr char kScratchFailure[] =
    "Error, unable to use temporary storage.\n";

}  // namespace surfmend::messages

#endif  // SURFMEND_IO_MESSAGES_H_
