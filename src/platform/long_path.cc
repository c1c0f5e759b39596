/*
 * Chooses between a path as given and its literal form by looking only at prefixes and length.
 * entryPathPrefix() forces the long form through longPathForm(), then adds a separator where
 * needed.
 */
#include "platform/long_path.h"

namespace surfmend::platform {
namespace {

constexpr std::wstring_view kLiteral = L"\\\\?\\";
constexpr std::wstring_view kDevice = L"\\\\.\\";
constexpr std::wstring_view kShare = L"\\\\";

}  // namespace

std::wstring longPathForm(std::wstring_view name, std::wstring_view full,
                          bool always) {
  if (name.starts_with(kLiteral) || name.starts_with(kDevice)) {
    return std::wstring(name);
  }
  if (!always && full.size() < kClassicPathLimit) return std::wstring(name);
  if (full.starts_with(kLiteral) || full.starts_with(kDevice)) {
    return std::wstring(full);
  }
  // Tested after the literal and device forms, which also begin with two backslashes. Those two
  // are dropped: \\server\share becomes \\?\UNC\server\share.
  if (full.starts_with(kShare)) {
    return std::wstring(kLiteral) + L"UNC\\" + std::wstring(full.substr(2));
  }
  return std::wstring(kLiteral) + std::wstring(full);
}

std::wstring entryPathPrefix(std::wstring_view name, std::wstring_view full) {
  // Without an absolute path, the name as it is.
  std::wstring prefix =
      full.empty() ? std::wstring(name) : longPathForm(name, full, true);
  if (!prefix.empty() && prefix.back() != L'\\' && prefix.back() != L'/') {
    prefix += L'\\';
  }
  return prefix;
}

}  // namespace surfmend::platform
