/*
 * Turns a ScanReport into lines of text or one line of JSON, and keeps the warnings such a report
 * carries. Both writers send their output through Pieces, which gathers it and passes it to the
 * caller's sink; textReport and jsonReport are the same writers with a sink that appends to a
 * string. Warning text comes in through addWarningText, which limits how much is kept, and goes
 * out line by line through warnings(). The JSON side checks UTF-8 itself, because file names and
 * messages may hold any bytes.
 */
#include "scan/scan_report.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "iges/messages.h"
#include "scan/messages.h"

namespace surfmend {
namespace {

std::string number(std::int64_t value) { return std::to_string(value); }

std::string counted(std::int64_t count, const char* singular,
                    const char* plural) {
  return number(count) + " " + (count == 1 ? singular : plural);
}

// Collects a report's text and hands it on in pieces of about 64 KiB, so
// that a list of millions of entities never stands whole in memory.
class Pieces {
 public:
  // Only a reference to the sink is kept, so the sink must outlive this object.
  explicit Pieces(const TextSink& destination) : sink(destination) {}
  Pieces(const Pieces&) = delete;
  Pieces& operator=(const Pieces&) = delete;
  // Hands on the last, partly filled piece. The writers rely on it: their output is complete only
  // once their Pieces has gone out of scope.
  ~Pieces() { flush(); }

  Pieces& operator<<(std::string_view text) {
    buffer.append(text);
    // Text is appended whole before the size is looked at, so a piece can be longer than
    // kPieceSize but is never cut inside one appended text.
    if (buffer.size() >= kPieceSize) flush();
    return *this;
  }
  Pieces& operator<<(std::int64_t value) { return *this << number(value); }
  void flush() {
    // The sink gets a view of `buffer`, which is cleared right after; a sink that needs the text
    // later must copy it.
    if (!buffer.empty()) sink(buffer);
    buffer.clear();
  }

 private:
  static constexpr std::size_t kPieceSize = 65536;
  const TextSink& sink;
  std::string buffer;
};

// Visits the items through forEach alone, in one pass, so the list need not stand in memory.
// `sequenceOf` picks the DE out of either kind of item.
template <typename List, typename Sequence>
void writeDeList(Pieces& out, const List& list, Sequence sequenceOf) {
  out << " (DE ";
  bool first = true;
  list.forEach([&](const auto& item) {
    if (!first) out << ", ";
    first = false;
    out << static_cast<std::int64_t>(sequenceOf(item));
  });
  out << ")";
}

// Expects any result but kError, which writeTextReport handles itself. A target in the report is
// what marks a repairing run and changes the wording.
void writeFindings(Pieces& out, const ScanReport& report) {
  const bool repairing = !report.target.empty();
  if (report.result == ScanResult::kDamaged) {
    out << "damaged: " << report.damage;
    return;
  }
  if (report.result == ScanResult::kRepairNeeded) {
    out << (repairing ? "repaired: " : "repair needed: ")
        << counted(static_cast<std::int64_t>(report.repairs.size()),
                   "trimmed surface", "trimmed surfaces");
    writeDeList(out, report.repairs,
                [](const RepairFound& repair) { return repair.sequence; });
  } else if (repairing) {
    out << "sound: copied";
  } else {
    out << "sound: "
        << counted(report.trimmedSurfaces, "trimmed surface",
                   "trimmed surfaces");
  }
  if (!report.leftUnchanged.empty()) {
    out << "; " << static_cast<std::int64_t>(report.leftUnchanged.size())
        << " left unchanged";
    writeDeList(out, report.leftUnchanged,
                [](const UnchangedFound& found) { return found.sequence; });
  }
}

const char* resultName(ScanResult result) {
  switch (result) {
    case ScanResult::kRepairNeeded:
      return "repair-needed";
    case ScanResult::kSound:
      return "sound";
    case ScanResult::kDamaged:
      return "damaged";
    case ScanResult::kError:
      break;
  }
  return "error";
}

std::string countOrNull(std::int64_t count) {
  // Negative stands for unknown, so a count of 0 still prints as 0.
  return count < 0 ? "null" : number(count);
}

// The length of the valid UTF-8 sequence at `text[at]`, or 0.
std::size_t utf8Length(std::string_view text, std::size_t at) {
  // Unsigned, because a plain char may be negative from 0x80 up and would fail the range tests
  // below.
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // No overlong forms.
    if (lead == 0xED) high = 0x9F;  // No surrogates.
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // Nothing above U+10FFFF.
  } else {
    // ASCII, a stray continuation byte, 0xC0, 0xC1 and anything above 0xF4 end here. Callers
    // therefore deal with bytes below 0x80 before they ask.
    return 0;
  }
  // Must come before the reads below: a sequence cut off by the end of the text would be read past
  // its end.
  if (text.size() - at < length) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

void appendEscaped(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  if (c < 0x20) {
    std::array<char, 8> escaped{};
    std::snprintf(escaped.data(), escaped.size(), "\\u%04x", c);
    out += escaped.data();
    return;
  }
  out += static_cast<char>(c);
}

bool isValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = utf8Length(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace

bool isDamageWarning(std::string_view warning) {
  const auto withoutLineEnd = [](std::string_view text) {
    return text.substr(0, text.size() - 1);
  };
  const std::string_view cutShort = withoutLineEnd(messages::kNoTerminateLine);
  // "Warning, line %ld does not continue ...": the text around the number.
  const std::string_view broken = withoutLineEnd(messages::kSectionsBroken);
  // The message must contain "%ld", since both parts are cut around it; the 3 below is the length
  // of that mark.
  const std::size_t number = broken.find("%ld");
  const std::string_view before = broken.substr(0, number);
  const std::string_view after = broken.substr(number + 3);
  return warning.starts_with(messages::kDelimiterProblem) ||
         warning == cutShort ||
         (warning.size() > before.size() + after.size() &&
          warning.starts_with(before) && warning.ends_with(after));
}

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four digits for each group of three bytes, a partial group counting as whole: 4 bytes need 8
  // digits.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      group <<= 8;
      if (i < count) group |= static_cast<unsigned char>(bytes[at + i]);
    }
    for (std::size_t i = 0; i < 4; ++i) {
      // `count` bytes fill `count` + 1 digits and the rest is padding. The single byte "A" (0x41)
      // makes the group 0x410000, whose first two digits are both 16, so the result is "QQ==".
      out += i <= count ? kDigits[(group >> (18 - 6 * i)) & 0x3F] : '=';
    }
  }
  return out;
}

// The text may arrive in pieces that end in the middle of a line. A line is counted only when its
// line end comes, so "Warn" followed by "ing\n" is kept whole and counts once. The limit is thus
// reached exactly at a line end, and no kept line is cut short by it.
void ScanReport::addWarningText(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t piece =
        end == std::string_view::npos ? text.size() : end + 1;
    if (warningCount < kMostWarnings) {
      warningText.append(text.substr(0, piece));
      if (end != std::string_view::npos) ++warningCount;
    } else if (end != std::string_view::npos) {
      ++warningsOmitted;
    }
    text.remove_prefix(piece);
  }
}

// The views point into warningText and hold only while it is unchanged. A last line without a line
// end is still listed, and a final line end adds no empty line.
std::vector<std::string_view> ScanReport::warnings() const {
  std::vector<std::string_view> lines;
  std::string_view rest = warningText;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    lines.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return lines;
}

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      appendEscaped(out, c);
      ++at;
      continue;
    }
    const std::size_t length = utf8Length(text, at);
    if (length == 0) {
      out += "\\ufffd";
      ++at;
      continue;
    }
    out.append(text.substr(at, length));
    at += length;
  }
  return out + "\"";
}

std::string textReport(const ScanReport& report) {
  std::string text;
  writeTextReport(report, [&text](std::string_view piece) { text += piece; });
  return text;
}

void writeTextReport(const ScanReport& report, const TextSink& sink) {
  Pieces out(sink);
  out << report.file << ": ";
  if (report.result == ScanResult::kError) {
    out << "error: " << report.error;
    if (!report.target.empty()) out << messages::kNotWritten;
    if (report.stale) out << messages::kEarlierCopyRemains << report.target;
  } else {
    writeFindings(out, report);
    if (!report.target.empty()) out << " -> " << report.target;
  }
  out << "\n";
  // Warnings follow whatever the result, an error included.
  for (const std::string_view warning : report.warnings()) {
    out << "  " << warning << "\n";
  }
  if (report.warningsOmitted > 0) {
    out << "  ("
        << counted(report.warningsOmitted, "more warning", "more warnings")
        << " not listed)\n";
  }
}

std::string jsonReport(const ScanReport& report) {
  std::string json;
  writeJsonReport(report, [&json](std::string_view piece) { json += piece; });
  return json;
}

void writeJsonReport(const ScanReport& report, const TextSink& sink) {
  const bool failed = report.result == ScanResult::kError;
  Pieces out(sink);
  out << "{\"file\":" << jsonString(report.file);
  out << ",\"result\":\"" << resultName(report.result) << "\"";
  out << ",\"entities\":" << countOrNull(failed ? -1 : report.entities);
  out << ",\"trimmed_surfaces\":"
      << countOrNull(failed ? -1 : report.trimmedSurfaces);
  out << ",\"repairs\":[";
  bool first = true;
  // After an error both lists are written empty, even if entities were already in the report, to
  // agree with the null counts above.
  if (!failed) {
    report.repairs.forEach([&](const RepairFound& repair) {
      out << (first ? "" : ",")
          << "{\"de\":" << static_cast<std::int64_t>(repair.sequence)
          << ",\"pto\":" << static_cast<std::int64_t>(repair.formerPointer)
          << "}";
      first = false;
    });
  }
  out << "],\"left_unchanged\":[";
  first = true;
  if (!failed) {
    // Escaped once here, not for each entity, as the list can be very long.
    const std::string countsReason = jsonString(kCountsExceedDataReason);
    const std::string surfaceReason = jsonString(kUnboundedSurfaceReason);
    report.leftUnchanged.forEach([&](const UnchangedFound& found) {
      out << (first ? "" : ",")
          << "{\"de\":" << static_cast<std::int64_t>(found.sequence)
          << ",\"reason\":"
          << (found.reason == UnchangedReason::kUnboundedSurface ? surfaceReason
                                                                 : countsReason)
          << "}";
      first = false;
    });
  }
  out << "],\"warnings\":[";
  first = true;
  for (const std::string_view warning : report.warnings()) {
    out << (first ? "" : ",") << jsonString(warning);
    first = false;
  }
  out << "],\"warnings_omitted\":"
      << static_cast<std::int64_t>(report.warningsOmitted);
  out << ",\"error\":" << (failed ? jsonString(report.error) : "null");
  if (report.result == ScanResult::kDamaged) {
    out << ",\"damage\":" << jsonString(report.damage);
  }
  const bool repairing = !report.target.empty();
  if (repairing) {
    out << ",\"written\":"
        << (report.written ? jsonString(report.target) : std::string("null"));
    out << ",\"stale\":" << (report.stale ? "true" : "false");
  }
  // A name that is not UTF-8 reads with U+FFFD in "file"; its bytes as
  // they are, for a program that must open it.
  if (!isValidUtf8(report.file)) {
    // Needs no escaping: base64 digits include neither quotes nor backslashes.
    out << ",\"file_bytes\":\"" << base64(report.file) << "\"";
  }
  if (repairing && report.written && !isValidUtf8(report.target)) {
    out << ",\"written_bytes\":\"" << base64(report.target) << "\"";
  }
  out << "}\n";
}

}  // namespace surfmend
