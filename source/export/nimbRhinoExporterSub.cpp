// The unit exporters and the files of a saved session.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "exportVariants.h"
#include "nimbLog.h"
#include "nimbRendererNode.h"
#include "nimbRhinoMtlHandler.h"
#include "nimbRhinoObjectHandler.h"
#include "stdpaths.h"
#include "textConvert.h"
#include "unitScale.h"

namespace fs = std::filesystem;
using Sub = NimbRhinoExporterTf::NimbRhinoExporterSub;

// Each unit gets its own renderer session and set of handlers. Textures are collected into a
// "textures" folder inside unitFolder, and copy failures go to the shared failures record.
Sub::NimbRhinoExporterSub(CRhinoDoc* doc, const std::wstring& unitFolder, TextureCopyFailures& failures) {
  document = doc;
  session = CreateSession();
  // Every write below goes into this session; without one nothing of the unit would be saved.
  if (session == nullptr) throw std::runtime_error("The renderer library gave no export session");
  NimbSetMaterialVersion(session, 1);
  objectHandler = std::make_shared<NimbRhinoObjectHandler>(this);
  groupHandler = std::make_shared<NimbRhinoGroupHandler>(this);
  instanceHandler = std::make_shared<NimbRhinoInstanceHandlerModel>(this);
  materialHandler = std::make_shared<NimbRhinoMtlHandlerCollectTexture>(
      this, utf8ToWide((fs::path(wideToUtf8(unitFolder)) / "textures").string()), failures);
}

Sub::~NimbRhinoExporterSub() {
  DestroySession(session);
  objectHandler.reset();
  groupHandler.reset();
  instanceHandler.reset();
  materialHandler.reset();
}

NimbRhinoExporterTf::NimbRhinoExporterMerged::NimbRhinoExporterMerged(CRhinoDoc* doc, const std::wstring& unitFolder,
                                                                      TextureCopyFailures& failures)
    : NimbRhinoExporterSub(doc, unitFolder, failures) {
  // A merged node's exporter replaces the instance handler made by the base constructor with
  // NimbRhinoInstanceHandlerImpl; the other handlers stay as made.
  instanceHandler = std::make_shared<NimbRhinoInstanceHandlerImpl>(this);
}

float Sub::centimetersPerUnit() const { return ::centimetersPerUnit(document->ModelUnits()); }

// box accumulates the bounding box of everything the unit exports, whichever of the three export
// calls adds it.
void Sub::exportObject(const CRhinoObject& object) {
  box.Union(object.BoundingBox());
  writeObjectNode(object);
}

void Sub::exportInstance(const CRhinoObject& reference) {
  box.Union(reference.BoundingBox());
  const CRhinoInstanceObject* instance = CRhinoInstanceObject::Cast(&reference);
  // Cast gives null when the reference is not a block instance, and the unit then fails with this
  // message after its box has already grown.
  if (instance == nullptr) throw std::runtime_error("An instance unit holds no block reference");
  instanceHandler->exportInstance(*instance);
}

void Sub::exportGroup(const CRhinoGroup& group) {
  // Only the members that visibleMembers returns enlarge the box.
  for (const CRhinoObject* member : NimbRhinoGroupHandler::visibleMembers(group)) box.Union(member->BoundingBox());
  groupHandler->exportGroup(group);
}

void Sub::addMaterial(const CRhRdkMaterial& material) { materialHandler->addMaterial(material); }

void Sub::addTransformedMesh(const CRhinoObject& object, ON_Mesh& mesh, const CRhRdkMaterial* material,
                             const ON_Xform& xform) {
  // The material joins the session before the mesh is handed on. A null material adds nothing, and
  // the mesh is passed on with null.
  if (material != nullptr) addMaterial(*material);
  objectHandler->addTransformedMesh(object, mesh, material, xform);
}

void Sub::addMesh(const CRhinoObject& object, ON_Mesh& mesh, const CRhRdkMaterial* material) {
  if (material != nullptr) addMaterial(*material);
  objectHandler->addMesh(object, mesh, material);
}

std::wstring_view Sub::getMaterialId(const CRhRdkMaterial* material) { return materialHandler->getRdkMtlId(material); }

void Sub::writeObjectNode(const CRhinoObject& object) {
  // The renderer node is named from the object's id and lives until this method returns, so it
  // spans the whole visit. The visitor walks the object's render meshes and hands each one to the
  // export mesh callback bound to this exporter.
  NimbRendererNode node(session, exportNodeName(object.Id()), true);
  NimbRhVisitor visitor(ON::mesh_type::render_mesh, document);
  visitor.callback = makeExportMeshCallback(*this);
  visitor.visitObject(&object);
}

void Sub::saveTo(const std::wstring& folder, const ON_UUID& productId) {
  const fs::path dir(wideToUtf8(folder));
  stdpaths::makeDirExists(dir);
  const fs::path info = dir / "info.json";
  const fs::path mesh = dir / "1.nimbMesh";
  const fs::path materials = dir / "nimbmaterial.xml";
  std::ofstream out(info, std::ios::binary | std::ios::trunc);
  // The doubled braces print literal braces, so the file holds a single productId key with the
  // id's 36-character text.
  out << fmt::format("{{\"productId\": \"{}\"}}", uuidToUtf8(productId));
  SaveToFile(session, utf8ToWide(mesh.string()).c_str());
  NimbSaveMaterialToFile(session, utf8ToWide(materials.string()).c_str());
  // Closing before the check lets a failed write of info.json show in the stream's state. The two
  // renderer saves are judged only by whether their files exist afterwards.
  out.close();
  // The renderer needs all three files of a session; a unit that lacks one is not exported.
  std::error_code ec;
  if (!out || !fs::is_regular_file(mesh, ec) || !fs::is_regular_file(materials, ec)) {
    throw std::runtime_error(fmt::format("The session files could not be written into {}", dir.string()));
  }
}
