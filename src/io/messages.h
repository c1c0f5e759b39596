#ifndef SURFMEND_IO_MESSAGES_H_
#define SURFMEND_IO_MESSAGES_H_

// The texts of the plumbing's failures, exactly as printed on standard
// error. Each layer keeps its own texts beside its code; the manual page
// test reads all of them.
namespace surfmend::messages {

inline constexpr char kCannotRead[] = "Unable to read file %s.\n";
inline constexpr char kCannotWrite[] = "Unable to write file %s.\n";
inline constexpr char kScratchFailure[] =
    "Error, unable to use temporary storage.\n";

}  // namespace surfmend::messages

#endif  // SURFMEND_IO_MESSAGES_H_
