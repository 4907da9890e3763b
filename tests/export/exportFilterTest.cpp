// Which objects an export takes, per deliverable: Rhino 8 also asks a layer's visibility in the
// model, Rhino 7 only the layer's own switch; and the export's unit scale.
#include <gtest/gtest.h>

#include <string>

#include "exportFilter.h"
#include "exportVariants.h"
#include "rdkHost.h"
#include "rhinoDocFile.h"
#include "rhinoHost.h"
#include "testSupport.h"
#include "unitScale.h"

namespace {

using nimbtest::kRhino7;

constexpr const char* kDoc = R"({
  "layers": [{"name": "Default"}, {"name": "Parent", "visible": false}, {"name": "Child", "parent": "Parent"}],
  "objects": [
    {"name": "shown", "mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}},
    {"name": "under hidden parent", "layer": "Child", "mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}},
    {"name": "hidden", "mode": "hidden", "mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}},
    {"name": "no space", "space": "none", "mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}},
    {"name": "curve", "type": "curve"}]})";

struct FilterCase {
  const char* object;
  bool exported8, exported7;  // passesExportFilter
  bool member8, member7;      // isVisibleGroupMember
};

}  // namespace

TEST(ExportFilter, ModelVisibilityCountsOnlyInRhino8) {
  CRhinoDoc* doc = rhinohost::openEmptyDocument();
  std::string error;
  ASSERT_TRUE(rhinodocfile::loadText(kDoc, "/nonexistent", "", *doc, error)) << error;
  const FilterCase cases[] = {
      {"shown", true, true, true, true},
      {"under hidden parent", false, true, false, true},  // the layer is on but hidden in the model
      {"hidden", false, false, false, false},
      {"no space", false, false, false, false},
      {"curve", false, false, true, true},  // not renderable; group membership has no render test
  };
  for (const FilterCase& c : cases) {
    const CRhinoObject* object = nullptr;
    for (int i = 0; i < doc->ObjectCount(); ++i) {
      if (ON_String(doc->ObjectAt(i)->Attributes().m_name).str() == c.object) object = doc->ObjectAt(i);
    }
    ASSERT_NE(object, nullptr) << c.object;
    EXPECT_EQ(passesExportFilter(*object), kRhino7 ? c.exported7 : c.exported8) << c.object;
    EXPECT_EQ(isVisibleGroupMember(*object), kRhino7 ? c.member7 : c.member8) << c.object;
  }
  rdkhost::releaseDocument(*doc);
  rhinohost::closeDocument(doc);
}

TEST(ExportUnitScale, CentimetresPerModelUnit) {
  EXPECT_FLOAT_EQ(centimetersPerUnit(ON_UnitSystem(ON::LengthUnitSystem::Millimeters)), 0.1f);
  EXPECT_FLOAT_EQ(centimetersPerUnit(ON_UnitSystem(ON::LengthUnitSystem::Meters)), 100.0f);
  EXPECT_FLOAT_EQ(centimetersPerUnit(ON_UnitSystem(ON::LengthUnitSystem::Inches)), 2.54f);
  // Units without a usable value give 100, the push's rule, in both deliverables.
  ON_UnitSystem zero;
  zero.SetCustomUnitSystem(0.0);
  EXPECT_FLOAT_EQ(centimetersPerUnit(zero), 100.0f);
  EXPECT_FLOAT_EQ(centimetersPerUnit(ON_UnitSystem(ON::LengthUnitSystem::None)), 100.0f);
}
