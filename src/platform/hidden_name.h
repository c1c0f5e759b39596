#ifndef SURFMEND_PLATFORM_HIDDEN_NAME_H_
#define SURFMEND_PLATFORM_HIDDEN_NAME_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The name a replacement has while it is written, the same rule on every
// platform: ".<name>.<suffix>", hidden from a plain listing and next to
// the output in one. A long name is shortened so that the whole fits in
// `limit` units (bytes on POSIX, UTF-16 units on Windows), never inside a
// character, so that no output's name is too long to be replaced.
namespace surfmend::platform {

inline constexpr std::size_t kHiddenSuffixLength = 8;

// Eight characters from a-z and 0-9, one from each byte of `bits`.
std::string hiddenSuffix(std::uint64_t bits);

std::string hiddenName(std::string_view name, std::string_view suffix,
                       std::size_t limit);
// The name that `hidden` stands beside when it has the form above in full
// (".NAME.xxxxxxxx", eight of a-z and 0-9), else empty.
std::string_view hiddenOwner(std::string_view hidden);
std::wstring hiddenName(std::wstring_view name, std::wstring_view suffix,
                        std::size_t limit);

}  // namespace surfmend::platform

#endif  // SURFMEND_PLATFORM_HIDDEN_NAME_H_
