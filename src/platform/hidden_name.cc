/*
 * Builds the dotted names and recovers the owner's name from them. Both hiddenName() overloads
 * share one template, where the character type selects the UTF-8 or UTF-16 test for a safe cut.
 * hiddenOwner() accepts only the length and alphabet that hiddenSuffix() produces, so these must
 * change together. It returns a view into its argument, and a shortened name comes back shortened.
 */
#include "platform/hidden_name.h"

namespace surfmend::platform {
namespace {

// A unit that continues a character: a UTF-8 continuation byte, or the
// second half of a UTF-16 surrogate pair.
bool continuesCharacter(char unit) {
  return (static_cast<unsigned char>(unit) & 0xC0U) == 0x80U;
}
bool continuesCharacter(wchar_t unit) {
  return static_cast<std::uint32_t>(unit) >= 0xDC00U &&
         static_cast<std::uint32_t>(unit) <= 0xDFFFU;
}

template <typename Char>
std::basic_string<Char> hidden(std::basic_string_view<Char> name,
                               std::basic_string_view<Char> suffix,
                               std::size_t limit) {
  const std::size_t frame = 2 + suffix.size();  // The two dots.
  std::size_t kept = limit > frame ? limit - frame : 0;
  // name[kept] is the first unit dropped, so the cut moves back until that unit starts a
  // character: from 245 to 243 when a three-byte character starts at 243.
  if (kept < name.size()) {
    while (kept > 0 && continuesCharacter(name[kept])) --kept;
    name = name.substr(0, kept);
  }
  std::basic_string<Char> result(1, static_cast<Char>('.'));
  result += name;
  result += static_cast<Char>('.');
  result += suffix;
  return result;
}

}  // namespace

std::string hiddenSuffix(std::uint64_t bits) {
  constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (std::size_t i = 0; i < kHiddenSuffixLength; ++i) {
    // The remainder keeps the index off the terminating NUL: 0xFF gives 255 % 36 = 3, a 'd'.
    suffix += kAlphabet[(bits >> (8 * i) & 0xFFU) % 36];
  }
  return suffix;
}

std::string hiddenName(std::string_view name, std::string_view suffix,
                       std::size_t limit) {
  return hidden(name, suffix, limit);
}

std::string_view hiddenOwner(std::string_view hidden) {
  constexpr std::size_t kFrame = 2 + kHiddenSuffixLength;
  // The size test comes first, as it keeps the index below in range.
  if (hidden.size() <= kFrame || hidden.front() != '.' ||
      hidden[hidden.size() - kHiddenSuffixLength - 1] != '.') {
    return {};
  }
  for (const char c : hidden.substr(hidden.size() - kHiddenSuffixLength)) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return {};
  }
  return hidden.substr(1, hidden.size() - kFrame);
}

std::wstring hiddenName(std::wstring_view name, std::wstring_view suffix,
                        std::size_t limit) {
  return hidden(name, suffix, limit);
}

}  // namespace surfmend::platform
