#ifndef SURFMEND_IGES_GLOBAL_PARAMETERS_H_
#define SURFMEND_IGES_GLOBAL_PARAMETERS_H_

#include <string>

namespace surfmend {

// Global parameters 3 to 25 as the Global section gives them. Parameters 1
// and 2 live on as the file's two delimiters; 26 and beyond are not kept.
// An empty or absent parameter holds its empty value: IGES defaults (such
// as 1.0 for the model scale) are never substituted.
struct GlobalParameters {
  std::string productIdSender;      // G3
  std::string fileName;             // G4
  std::string nativeSystemId;       // G5
  std::string preprocessorVersion;  // G6
  int integerBits = 0;              // G7
  int singleMaxPower = 0;           // G8
  int singleDigits = 0;             // G9
  int doubleMaxPower = 0;           // G10
  int doubleDigits = 0;             // G11
  std::string productIdReceiver;    // G12
  double modelScale = 0.0;          // G13
  int unitsFlag = 0;                // G14
  std::string unitsName;            // G15
  int lineWeightGradations = 0;     // G16
  double maxLineWidth = 0.0;        // G17
  std::string fileDate;             // G18
  double minResolution = 0.0;       // G19
  double maxCoordinate = 0.0;       // G20
  std::string author;               // G21
  std::string organization;         // G22
  int versionFlag = 0;              // G23
  int draftingStandard = 0;         // G24
  std::string modelDate;            // G25

  bool operator==(const GlobalParameters&) const = default;
};

}  // namespace surfmend

#endif  // SURFMEND_IGES_GLOBAL_PARAMETERS_H_
