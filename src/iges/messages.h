#ifndef SURFMEND_IGES_MESSAGES_H_
#define SURFMEND_IGES_MESSAGES_H_

// What reading and writing an exchange file reports, exactly as printed on
// standard error. Each condition has one constant, used at every place that
// detects it.
namespace surfmend::messages {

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

// Where reading ended, when it was not at a Terminate line: the rest of
// the input is not read, and the run goes on with what was.
inline constexpr char kNoTerminateLine[] =
    "Warning, the file ends without a Terminate line; it may have been cut "
    "short.\n";
inline constexpr char kSectionsBroken[] =
    "Warning, line %ld does not continue the file's sections; it and the "
    "lines after it are not read.\n";

// A damaged line with lines after it: a file written from what was read
// would leave out every entity they hold, yet look complete.
inline constexpr char kSectionsBrokenMidway[] =
    "Error, line %ld does not continue the file's sections.\n";

// More lines than the whole parameter section holds, for one entry.
inline constexpr char kDeclaresTooManyLines[] =
    "Error, DE %d declares %d parameter lines; the file has %d.\n";

// The parameter lines are read from the input where they lie, up to the
// end of the run: an input that changes meanwhile cannot give a sound file.
inline constexpr char kInputChanged[] =
    "Error, the input changed while it was read.\n";

// Writing the exchange file.
// A section longer than its seven-digit sequence numbers can count.
inline constexpr char kOutputTooLong[] =
    "Error, the output would pass 9,999,999 lines in its %s section.\n";
inline constexpr char kParameterLinesMissing[] =
    "Warning, DE %d points to parameter lines that the file does not hold; "
    "written blank.\n";

}  // namespace surfmend::messages

#endif  // SURFMEND_IGES_MESSAGES_H_
