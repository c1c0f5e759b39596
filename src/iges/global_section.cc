#include "iges/global_section.h"

#include <string_view>

#include "iges/messages.h"
#include "run/diagnostics.h"

namespace surfmend {

void GlobalSection::detectDelimiters(const InputLine& line) {
  delimiters = {};
  // s(i) is the character at index i of the line (column i + 1).
  const auto s = [&line](int index) { return line.at(index + 1); };
  const auto problem = [this] {
    warning("%s", messages::kDelimiterProblem);
    warning("%s", messages::kAssumingDefaultDelimiters);
    delimiters = {};
  };

  // Parameter 1 is either empty (the line starts with the default ',') or
  // the string "1Hc": then c, at index 2, is the delimiter, and the one at
  // index 3 that ends parameter 1 must be that same c.
  int second = 1;
  if (s(0) != ',') {
    delimiters.paramDelimiter = s(2);
    if (s(3) != delimiters.paramDelimiter) return problem();
    second = 4;
  }
  // Parameter 2 begins at `second`: empty, or "1Hc" with the record
  // delimiter c two characters on and a parameter delimiter after it.
  if (s(second) != delimiters.paramDelimiter) {
    delimiters.recordDelimiter = s(second + 2);
    if (s(second + 3) != delimiters.paramDelimiter) return problem();
  }
  // NUL is what reads past a region yield, and blanks are skipped before
  // every value: neither can delimit anything.
  const auto unusable = [](char c) { return c == '\0' || c == ' '; };
  if (unusable(delimiters.paramDelimiter) ||
      unusable(delimiters.recordDelimiter)) {
    problem();
  }
}

void GlobalSection::parse(ParameterReader& reader) {
  GlobalParameters& g = parameters;
  reader.readString();  // The delimiters in force are those detected.
  reader.readString();
  g.productIdSender = reader.readString();
  g.fileName = reader.readString();
  g.nativeSystemId = reader.readString();
  g.preprocessorVersion = reader.readString();
  g.integerBits = reader.readInt();
  g.singleMaxPower = reader.readInt();
  g.singleDigits = reader.readInt();
  g.doubleMaxPower = reader.readInt();
  g.doubleDigits = reader.readInt();
  g.productIdReceiver = reader.readString();
  g.modelScale = reader.readReal();
  g.unitsFlag = reader.readInt();
  g.unitsName = reader.readString();
  g.lineWeightGradations = reader.readInt();
  g.maxLineWidth = reader.readReal();
  g.fileDate = reader.readString();
  g.minResolution = reader.readReal();
  g.maxCoordinate = reader.readReal();
  g.author = reader.readString();
  g.organization = reader.readString();
  g.versionFlag = reader.readInt();
  g.draftingStandard = reader.readInt();
  g.modelDate = reader.readString();
}

void GlobalSection::write(ParameterWriter& writer) const {
  const auto writeDelimiter = [&writer](char delimiter, char byDefault) {
    if (delimiter == byDefault) {
      writer.writeEmpty();
    } else {
      writer.writeString(std::string_view(&delimiter, 1));
    }
  };
  const Delimiters defaults;
  writeDelimiter(delimiters.paramDelimiter, defaults.paramDelimiter);
  writeDelimiter(delimiters.recordDelimiter, defaults.recordDelimiter);
  const GlobalParameters& g = parameters;
  writer.writeString(g.productIdSender);
  writer.writeString(g.fileName);
  writer.writeString(g.nativeSystemId);
  writer.writeString(g.preprocessorVersion);
  writer.writeInt(g.integerBits);
  writer.writeInt(g.singleMaxPower);
  writer.writeInt(g.singleDigits);
  writer.writeInt(g.doubleMaxPower);
  writer.writeInt(g.doubleDigits);
  writer.writeString(g.productIdReceiver);
  writer.writeReal(g.modelScale);
  writer.writeInt(g.unitsFlag);
  writer.writeString(g.unitsName);
  writer.writeInt(g.lineWeightGradations);
  writer.writeReal(g.maxLineWidth);
  writer.writeString(g.fileDate);
  writer.writeReal(g.minResolution);
  writer.writeReal(g.maxCoordinate);
  writer.writeString(g.author);
  writer.writeString(g.organization);
  writer.writeInt(g.versionFlag);
  writer.writeInt(g.draftingStandard);
  writer.writeString(g.modelDate);
}

int GlobalSection::realDigits(int otherwise) const {
  const int digits = parameters.doubleDigits;
  return digits > 5 && digits < 18 ? digits : otherwise;
}

}  // namespace surfmend
