// The built plug-in module imports the SDK calls of the Rhino version it is built for and none of
// the other version's forms: each deliverable must load into its own Rhino, where the other
// version's entry points do not exist. Neither imports a Windows call that older Windows versions
// lack: those are looked up at run time.
#include <gtest/gtest.h>

#include <string>

#include "testSupport.h"

namespace {

using nimbtest::kRhino7;

struct ImportCase {
  const char* call;  // the start of the demangled name
  bool importedByRhino8;
  bool importedByRhino7;
};

std::string moduleImports() {
  const nimbtest::ProcessResult nm = nimbtest::runProcess({NIMB_NM, "-D", "-C", "--undefined-only", NIMB_TEST_MODULE});
  EXPECT_EQ(nm.exitCode, 0) << nm.out;
  return nm.out;
}

}  // namespace

TEST(ModuleImports, EachDeliverableCallsOnlyItsOwnVersionsForms) {
  const ImportCase cases[] = {
      // Custom render meshes: asked of the object (8) or of the RDK's manager (7).
      {"CRhinoObject::HasCustomRenderMeshes(", true, false},
      {"CRhinoObject::RenderMeshes(", true, false},
      {"RhRdkCustomRenderMeshManager()", false, true},
      {"CRhRdkCustomRenderMeshes::CRhRdkCustomRenderMeshes(", false, true},
      // A render material's plain form, and the physically based branch that only 8 has.
      {"CRhRdkMaterial::ToOnMaterial(", true, false},
      {"CRhRdkMaterial::SimulateMaterial(", false, true},
      {"ON_Material::PhysicallyBased()", true, false},
      // Texture coordinates from the object's mapping, applied through the mesh by 8 only.
      {"ON_Mesh::SetTextureCoordinatesEx(", true, false},
      // 7 decomposes transforms itself.
      {"ON_Xform::DecomposeAffine(", true, false},
      // 7 walks the named views and asks the application for the active view.
      {"CRhinoDocProperties::NamedViewCount()", true, false},
      {"CRhinoDoc::ActiveView()", true, false},
      // 8 resamples the thumbnail; 7 draws it at its final size.
      {"CRhinoDib::Resize(", true, false},
      // 7 splits quads by diagonal lengths.
      {"ON_3fPoint::DistanceTo(", false, true},
      // The layer panel's selection: 8 names the document, 7 does not.
      {"RhinoLayerManagerSelectedLayers(CRhinoDoc&", true, false},
      {"RhinoLayerManagerSelectedLayers(ON_SimpleArray", false, true},
      // 7 never consults a layer's model visibility.
      {"ON_Layer::ModelIsVisible()", true, false},
      // Windows 10 version 1607 and later only.
      {"GetThreadDescription", false, false},
  };
  const std::string imports = moduleImports();
  ASSERT_NE(imports.find("RhinoApp()"), std::string::npos) << "the module's imports could not be read:\n" << imports;
  for (const ImportCase& c : cases) {
    const bool expected = kRhino7 ? c.importedByRhino7 : c.importedByRhino8;
    EXPECT_EQ(imports.find(c.call) != std::string::npos, expected) << c.call;
  }
}
