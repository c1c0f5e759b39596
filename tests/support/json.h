#ifndef SURFMEND_TESTS_SUPPORT_JSON_H_
#define SURFMEND_TESTS_SUPPORT_JSON_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace surfmend::testing_support {

// A JSON value, read strictly (RFC 8259), so that the tests can check what
// the scanner writes field by field.
struct Json {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;  // A string's value, in UTF-8.
  std::vector<Json> items;
  std::map<std::string, Json> fields;

  bool isNull() const { return kind == Kind::kNull; }
  // The field, or a null value when it is missing; ADD_FAILURE() then.
  const Json& operator[](const std::string& name) const;
  std::int64_t integer() const { return static_cast<std::int64_t>(number); }
};

// The one value `text` holds, blanks around it allowed; nullopt when it is
// not valid JSON (lone surrogates included).
std::optional<Json> parseJson(std::string_view text);

}  // namespace surfmend::testing_support

#endif  // SURFMEND_TESTS_SUPPORT_JSON_H_
