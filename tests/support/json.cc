/*
 * Turns a text into a Json tree by recursive descent, or into nullopt at the first mistake.
 * document() calls parseValue(), which picks a reader by the value's first character; arrays and
 * objects call parseValue() again for what they hold. The readers share `at`, the index of the
 * next unread byte, which moves forward and is not set back, so a failure is passed up through the
 * callers instead of tried another way. Looking up an absent field marks the running test as
 * failed but lets it go on.
 */
#include "support/json.h"

#include <charconv>
#include <cstdlib>

#include <gtest/gtest.h>

namespace surfmend::testing_support {
namespace {

// Gives 0 for bytes that cannot lead a longer sequence: ASCII, continuation bytes, 0xC0 and 0xC1,
// which would begin overlong forms, and 0xF5 up, which would pass U+10FFFF.
std::size_t utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// One sequence: no overlong form, no surrogate, nothing above U+10FFFF.
bool isUtf8(std::string_view sequence) {
  // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. E2 82 AC gives 0x2, then 0x82, then 0x20AC.
  unsigned code = static_cast<unsigned char>(sequence[0]) &
                  (0xFFu >> (sequence.size() + 1));
  for (std::size_t i = 1; i < sequence.size(); ++i) {
    const auto c = static_cast<unsigned char>(sequence[i]);
    if ((c & 0xC0) != 0x80) return false;
    code = code << 6 | (c & 0x3F);
  }
  // The smallest code that needs each length, indexed by that length: E0 80 80 decodes to 0, below
  // 0x800, and is refused.
  const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
  return code >= least[sequence.size()] && code <= 0x10FFFF &&
         (code < 0xD800 || code > 0xDFFF);
}

class Parser {
 public:
  explicit Parser(std::string_view input) : text(input) {}

  std::optional<Json> document() {
    std::optional<Json> value = parseValue();
    skipBlanks();
    // Anything but blanks after the value is an error, so "1 2" gives nullopt.
    if (!value || at != text.size()) return std::nullopt;
    return value;
  }

 private:
  void skipBlanks() {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' ||
                                text[at] == '\n' || text[at] == '\r')) {
      ++at;
    }
  }
  // Blanks are skipped even when `c` does not follow; the callers allow blanks at that point
  // anyway.
  bool take(char c) {
    skipBlanks();
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  // Skips no blanks, since parseString() uses it inside a string, where the second half of a
  // surrogate pair must follow at once. Near the end substr() gives a shorter piece, which
  // compares unequal.
  bool takeWord(std::string_view word) {
    if (text.substr(at, word.size()) != word) return false;
    at += word.size();
    return true;
  }

  std::optional<Json> parseValue() {
    skipBlanks();
    if (at == text.size()) return std::nullopt;
    Json value;
    const char c = text[at];
    if (c == '{') return parseObject();
    if (c == '[') return parseArray();
    if (c == '"') {
      std::optional<std::string> string = parseString();
      if (!string) return std::nullopt;
      value.kind = Json::Kind::kString;
      value.text = std::move(*string);
      return value;
    }
    // A fresh Json is already of kind kNull.
    if (takeWord("null")) return value;
    if (takeWord("true") || takeWord("false")) {
      value.kind = Json::Kind::kBool;
      // Both words end in "e"; the letter before it is "u" in "true" and "s" in "false".
      value.boolean = text[at - 1] == 'e' && text[at - 2] == 'u';
      return value;
    }
    return parseNumber();
  }

  // Also gets whatever parseValue() did not recognise: with no digit to read, it fails there.
  std::optional<Json> parseNumber() {
    const std::size_t start = at;
    if (at < text.size() && text[at] == '-') ++at;
    const auto digits = [&] {
      const std::size_t from = at;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
      return at - from;
    };
    const std::size_t whole = digits();
    // The digits just read start at `at - whole`. "0" passes, but "012" has three digits with a
    // leading zero and is refused.
    if (whole == 0 || (whole > 1 && text[at - whole] == '0')) {
      return std::nullopt;
    }
    if (at < text.size() && text[at] == '.') {
      ++at;
      if (digits() == 0) return std::nullopt;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
      ++at;
      if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
      if (digits() == 0) return std::nullopt;
    }
    Json value;
    value.kind = Json::Kind::kNumber;
    // strtod() needs a terminated string, which a view does not promise, hence the copy. The
    // grammar is checked above because strtod() alone would also take forms such as "0x10" or
    // "inf".
    value.number = std::strtod(
        std::string(text.substr(start, at - start)).c_str(), nullptr);
    return value;
  }

  bool hex4(unsigned& code) {
    if (text.size() - at < 4) return false;
    // from_chars() stops at the first character that is no hex digit and still reports success:
    // for "12G4" it ends after two, so the end has to be checked as well.
    const auto [end, error] =
        std::from_chars(text.data() + at, text.data() + at + 4, code, 16);
    if (error != std::errc() || end != text.data() + at + 4) return false;
    at += 4;
    return true;
  }

  // Expects a code that is no surrogate and at most U+10FFFF. The low bits go six to a
  // continuation byte: U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, that is C3 A9.
  static void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  std::optional<std::string> parseString() {
    ++at;  // The opening quote.
    std::string out;
    while (at < text.size()) {
      const auto c = static_cast<unsigned char>(text[at++]);
      if (c == '"') return out;
      if (c < 0x20) return std::nullopt;
      if (c >= 0x80) {
        const std::size_t length = utf8Length(c);
        // A length of 0 must be ruled out first, as `length - 1` would wrap around.
        if (length == 0 || text.size() - at < length - 1) return std::nullopt;
        std::string sequence(1, static_cast<char>(c));
        sequence.append(text.substr(at, length - 1));
        if (!isUtf8(sequence)) return std::nullopt;
        out += sequence;
        at += length - 1;
        continue;
      }
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (at == text.size()) return std::nullopt;
      const char escape = text[at++];
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          out += escape;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned code = 0;
          if (!hex4(code)) return std::nullopt;
          // A low half may only come after a high one, which the next branch reads together with
          // it.
          if (code >= 0xDC00 && code <= 0xDFFF) return std::nullopt;
          if (code >= 0xD800 && code <= 0xDBFF) {
            unsigned low = 0;
            if (!takeWord("\\u") || !hex4(low) || low < 0xDC00 ||
                low > 0xDFFF) {
              return std::nullopt;
            }
            // Each half carries ten bits: for D83D DE00 this is 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          appendUtf8(out, code);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

  std::optional<Json> parseArray() {
    ++at;
    Json value;
    value.kind = Json::Kind::kArray;
    // The empty array is settled before the loop. After a comma a value must follow, so "[1,]"
    // fails in parseValue().
    if (take(']')) return value;
    do {
      std::optional<Json> item = parseValue();
      if (!item) return std::nullopt;
      value.items.push_back(std::move(*item));
    } while (take(','));
    if (!take(']')) return std::nullopt;
    return value;
  }

  std::optional<Json> parseObject() {
    ++at;
    Json value;
    value.kind = Json::Kind::kObject;
    if (take('}')) return value;
    do {
      skipBlanks();
      if (at == text.size() || text[at] != '"') return std::nullopt;
      std::optional<std::string> name = parseString();
      if (!name || !take(':')) return std::nullopt;
      std::optional<Json> field = parseValue();
      // A repeated name is refused; emplace() would otherwise keep the first value and drop the
      // second without a word.
      if (!field || value.fields.count(*name) != 0) return std::nullopt;
      value.fields.emplace(std::move(*name), std::move(*field));
    } while (take(','));
    if (!take('}')) return std::nullopt;
    return value;
  }

  // Only a view: the input must outlive the parser. The Json values hold copies, so they do not
  // depend on it.
  std::string_view text;
  std::size_t at = 0;
};

}  // namespace

const Json& Json::operator[](const std::string& name) const {
  // Static, so that the returned reference stays valid and lookups can be chained: a missing first
  // name in a["x"]["y"] gives two test failures, not a crash. Values that are not objects have no
  // fields and end here too.
  static const Json missing;
  const auto found = fields.find(name);
  if (found == fields.end()) {
    ADD_FAILURE() << "no field " << name;
    return missing;
  }
  return found->second;
}

std::optional<Json> parseJson(std::string_view text) {
  return Parser(text).document();
}

}  // namespace surfmend::testing_support
