#ifndef SURFMEND_IGES_MESSAGES_H_
#define SURFMEND_IGES_MESSAGES_H_

// Every text the tool prints, exactly as printed. Each condition has one
// constant, used at every place that detects it.
namespace surfmend::messages {

// Progress, on standard output.
inline constexpr char kReading[] = "\nReading input IGES file.\n";
inline constexpr char kProcessing[] = "\nProcessing IGES entities.\n";
inline constexpr char kNoFixRequired[] = "\nNo fix required.\n";
inline constexpr char kWriting[] = "\nWriting output IGES file.\n";
inline constexpr char kFixed[] = " *** Fixed 144 at DE %d\n";

// Usage and driver errors, on standard error.
inline constexpr char kUsageHeader[] = "Usage:\n";
inline constexpr char kUsageLine[] = "%s infile outfile\n\n";
inline constexpr char kSameFile[] = "Input & output must be different files.\n";
inline constexpr char kCannotOpenOutput[] =
    "Unable to open file %s for output.\n";
inline constexpr char kCannotOpenInput[] =
    "Unable to open file %s for input.\n";
inline constexpr char kCannotRead[] = "Unable to read file %s.\n";
inline constexpr char kCannotWrite[] = "Unable to write file %s.\n";
inline constexpr char kScratchFailure[] =
    "Error, unable to use temporary storage.\n";
inline constexpr char kOutOfMemory[] = "Error, out of memory.\n";

// Reading the exchange file.
inline constexpr char kIncompleteDirectory[] = "Error, incomplete DE section\n";
inline constexpr char kTypesDontMatch[] = "Types don't match @DE = %d.\n";
inline constexpr char kTypeMismatch[] =
    "Type Mismatch between DE & PD @DE=%d\n";
// Written as two pieces that together form one line.
inline constexpr char kDelimiterProblem[] =
    "Error -- problem with global parameters -- ";
inline constexpr char kAssumingDefaultDelimiters[] =
    "assuming default delimiters.\n";

// Writing the exchange file.
inline constexpr char kParameterLinesMissing[] =
    "Warning, DE %d points to parameter lines that the file does not hold; "
    "written blank.\n";

// The repair pass.
inline constexpr char kCountsExceedData[] =
    "Warning, 144 at DE %d has more pointers than its data can hold; left "
    "unchanged.\n";

}  // namespace surfmend::messages

#endif  // SURFMEND_IGES_MESSAGES_H_
