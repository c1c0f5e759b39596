// What a CAD pipeline sees: Open CASCADE's IGES reader loads every repaired
// file, finds the same entities, makes at least as many faces of the
// trimmed surfaces, and bounds each repaired face by its surface's natural
// bounds: the outer curve is no longer used.

#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Geom_Surface.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IGESControl_Reader.hxx>
#include <IGESData_IGESEntity.hxx>
#include <IGESData_IGESModel.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <Precision.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/corpus_support.h"
#include "support/test_support.h"

namespace surfmend {
namespace {

using testing_support::CliResult;
using testing_support::corpusFiles;
using testing_support::DefectiveCopy;
using testing_support::makeDefective;
using testing_support::readFile;
using testing_support::runSurfmend;
using testing_support::tempPath;
using testing_support::writeFile;

constexpr int kTrimmedSurface = 144;

// One exchange file as Open CASCADE reads it.
class OcctModel {
 public:
  explicit OcctModel(const std::string& path)
      : loaded(reader.ReadFile(path.c_str()) == IFSelect_RetDone) {}

  bool isLoaded() const { return loaded; }
  int entityCount() const { return reader.IGESModel()->NbEntities(); }

  // The faces that one directory entry transfers to; none when it fails.
  std::vector<TopoDS_Face> facesOf(int sequence) {
    std::vector<TopoDS_Face> faces;
    const Handle(IGESData_IGESEntity) entity =
        reader.IGESModel()->Entity((sequence + 1) / 2);
    reader.ClearShapes();  // Shapes of earlier transfers stay otherwise.
    if (entity.IsNull() || !reader.TransferEntity(entity)) return faces;
    for (TopExp_Explorer face(reader.OneShape(), TopAbs_FACE); face.More();
         face.Next()) {
      faces.push_back(TopoDS::Face(face.Current()));
    }
    return faces;
  }

  std::vector<int> trimmedSurfaces() const {
    std::vector<int> sequences;
    for (int i = 1; i <= entityCount(); ++i) {
      if (reader.IGESModel()->Entity(i)->TypeNumber() == kTrimmedSurface) {
        sequences.push_back(2 * i - 1);
      }
    }
    return sequences;
  }

 private:
  IGESControl_Reader reader;
  bool loaded;
};

bool hasNaturalBounds(const TopoDS_Face& face) {
  double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
  BRep_Tool::Surface(face)->Bounds(u0, u1, v0, v1);
  if (Precision::IsInfinite(u0) || Precision::IsInfinite(u1) ||
      Precision::IsInfinite(v0) || Precision::IsInfinite(v1)) {
    return true;  // An unbounded surface has no natural bounds to compare.
  }
  double fu0 = 0, fu1 = 0, fv0 = 0, fv1 = 0;
  BRepTools::UVBounds(face, fu0, fu1, fv0, fv1);
  const double tolerance = 1e-6 * (1 + std::abs(u1 - u0) + std::abs(v1 - v0));
  return std::abs(fu0 - u0) < tolerance && std::abs(fu1 - u1) < tolerance &&
         std::abs(fv0 - v0) < tolerance && std::abs(fv1 - v1) < tolerance;
}

class OcctInteropTest : public testing::Test {
 protected:
  void SetUp() override {
    Message::DefaultMessenger()->RemovePrinters(
        STANDARD_TYPE(Message_PrinterOStream));
    files = corpusFiles();
    if (files.empty()) {
      GTEST_SKIP() << "../shared/corpus is absent: interop tests skipped";
    }
  }
  std::vector<std::string> files;
};

TEST_F(OcctInteropTest, RepairedFilesLoadAndTrimByTheirSurfaces) {
  int checked = 0;
  std::size_t repairs = 0;
  std::size_t allFacesBefore = 0;
  std::size_t allFacesAfter = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const DefectiveCopy copy = makeDefective(readFile(path));
    if (copy.flipped.empty()) continue;
    const std::string input = tempPath(".defective.igs");
    const std::string output = tempPath(".repaired.igs");
    writeFile(input, copy.text);
    ASSERT_EQ(runSurfmend({input, output}).exitStatus, 0);

    OcctModel before(input);
    OcctModel after(output);
    ASSERT_TRUE(before.isLoaded());
    ASSERT_TRUE(after.isLoaded()) << "Open CASCADE cannot load the output";
    EXPECT_EQ(after.entityCount(), before.entityCount());

    std::size_t facesBefore = 0;
    std::size_t facesAfter = 0;
    for (const int sequence : before.trimmedSurfaces()) {
      facesBefore += before.facesOf(sequence).size();
    }
    for (const int sequence : after.trimmedSurfaces()) {
      facesAfter += after.facesOf(sequence).size();
    }
    EXPECT_GE(facesAfter, facesBefore);
    allFacesBefore += facesBefore;
    allFacesAfter += facesAfter;
    repairs += copy.flipped.size();

    for (const int sequence : copy.flipped) {
      SCOPED_TRACE("DE " + std::to_string(sequence));
      const std::vector<TopoDS_Face> faces = after.facesOf(sequence);
      ASSERT_EQ(faces.size(), 1U);
      EXPECT_TRUE(hasNaturalBounds(faces.front()));
    }
    ++checked;
  }
  if (checked == 0) {
    GTEST_SKIP() << "no corpus file has a trimmed surface to make defective";
  }
  std::printf(
      "Open CASCADE read %d repaired files: %zu repairs, %zu faces "
      "from trimmed surfaces before, %zu after\n",
      checked, repairs, allFacesBefore, allFacesAfter);
}

TEST_F(OcctInteropTest, SoundCorpusFilesStillLoad) {
  // The tool leaves these alone; the check guards the comparison above,
  // which assumes Open CASCADE reads the originals.
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(OcctModel(path).isLoaded());
  }
}

}  // namespace
}  // namespace surfmend
