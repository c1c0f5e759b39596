#ifndef SURFMEND_ENTITIES_MESSAGES_H_
#define SURFMEND_ENTITIES_MESSAGES_H_

// What the repair pass prints, exactly as printed.
namespace surfmend::messages {

// On standard output, one line for each repair.
inline constexpr char kFixed[] = " *** Fixed 144 at DE %d\n";
// On standard error.
inline constexpr char kCountsExceedData[] =
    "Warning, 144 at DE %d has more pointers than its data can hold; left "
    "unchanged.\n";
inline constexpr char kUnboundedSurface[] =
    "Warning, 144 at DE %d lies on an unbounded surface; left unchanged.\n";

}  // namespace surfmend::messages

#endif  // SURFMEND_ENTITIES_MESSAGES_H_
