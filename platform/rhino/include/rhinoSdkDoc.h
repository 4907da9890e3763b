#pragma once

#include <memory>
#include <string>

#include "opennurbs.h"

class CRhinoObject;
class CRhinoLayerTable;
class CRhinoGroupTable;
class CRhinoMaterialTable;
class CRhinoTextureMappingTable;
class CRhinoInstanceDefinitionTable;
class CRhinoLightTable;
class CRhinoDocProperties;
struct CRhinoDocContents;

// A document. The host creates it (empty, or from a document file) and makes it active.
// Its tables and objects are filled on the user-interface thread; afterwards their const
// members may be read from several threads at once while nothing edits the document.
class CRhinoDoc {
 public:
  CRhinoDoc();
  virtual ~CRhinoDoc();
  CRhinoDoc(const CRhinoDoc&) = delete;
  CRhinoDoc& operator=(const CRhinoDoc&) = delete;

  // The full path of the document's file; empty for a document never saved.
  const wchar_t* GetPathName() const { return m_pathName.c_str(); }
  void SetPathName(const wchar_t* path) { m_pathName = path ? path : L""; }
  const ON_UnitSystem& ModelUnits() const { return m_modelUnits; }
  void SetModelUnits(const ON_UnitSystem& units) { m_modelUnits = units; }
  unsigned int RuntimeSerialNumber() const { return m_serialNumber; }
#if NIMB_RHINO_VERSION >= 8
  // The view the user last worked in, or null when the document has no view (Rhino 8; Rhino 7
  // asks the application: RhinoApp().ActiveView()).
  class CRhinoView* ActiveView() const;
#endif

  static CRhinoDoc* FromRuntimeSerialNumber(unsigned int serialNumber);

  // The progress meter on the status bar of this document's window; the same contract as
  // CRhinoApp's meter. Recorded for tests (rhinoHost.h).
  int StatusBarProgressMeterStart(int lowerLimit, int upperLimit, const wchar_t* label = nullptr,
                                  bool embedLabel = true, bool showPercentComplete = true);
  int StatusBarProgressMeterPos(int position, bool absolute = true);
  void StatusBarProgressMeterEnd();
  const CRhinoLayerTable& LayerTable() const;
  CRhinoLayerTable& LayerTable();
  const CRhinoGroupTable& GroupTable() const;
  CRhinoGroupTable& GroupTable();
  const CRhinoMaterialTable& MaterialTable() const;
  CRhinoMaterialTable& MaterialTable();
  const CRhinoTextureMappingTable& TextureMappingTable() const;
  CRhinoTextureMappingTable& TextureMappingTable();
  const CRhinoInstanceDefinitionTable& InstanceDefinitionTable() const;
  CRhinoInstanceDefinitionTable& InstanceDefinitionTable();
  const CRhinoLightTable& LightTable() const;
  CRhinoLightTable& LightTable();
  const CRhinoDocProperties& Properties() const;
  CRhinoDocProperties& Properties();

  // The object with that id (definition geometry included), or null.
  const CRhinoObject* LookupObject(const ON_UUID& id) const;
  // Copies the attributes new objects get into the caller's. Thread-safe.
  bool GetDefaultObjectAttributes(ON_3dmObjectAttributes& attributes) const;
  void SetDefaultObjectAttributes(const ON_3dmObjectAttributes& attributes);

  // Objects on a layer, or using a material (from object, or from a layer that has it), not
  // deleted; answers their count.
  int LookupObject(const class CRhinoLayer& layer, ON_SimpleArray<CRhinoObject*>& objects) const;
  int LookupObject(const class CRhinoMaterial& material, ON_SimpleArray<CRhinoObject*>& objects) const;

  // True while the document is being read (events then describe the reading, not edits).
  bool IsInitializing() const { return m_initializing; }
  void SetInitializing(bool initializing) { m_initializing = initializing; }  // stand-in
  bool UndoActive() const { return false; }
  bool RedoActive() const { return false; }

  // Stand-in: the document takes the object (a nil id gets a new one), raises the add event and
  // answers it.
  CRhinoObject* AddObject(std::unique_ptr<CRhinoObject> object);
  // Edits that raise their events (the SDK takes object references; the stand-in the object).
  bool DeleteObject(CRhinoObject* object);
  bool UndeleteObject(CRhinoObject* object);
  // Raises the purge event, then removes the object from the document for good.
  bool PurgeObject(CRhinoObject* object);
  bool ModifyObjectAttributes(CRhinoObject* object, const ON_3dmObjectAttributes& attributes);
  // Puts the replacement (which keeps the old object's id) in the old object's place and raises
  // replace, delete (the old object) and add (the new one), as Rhino does. The old object stays
  // alive, out of the document, until the document closes. Answers the new object, or null when
  // the old one is not an object of this document.
  CRhinoObject* ReplaceObject(CRhinoObject* object, std::unique_ptr<CRhinoObject> replacement);
  // Transforms an object as Rhino's Move, Rotate and Scale do: a transformed duplicate replaces it
  // (ReplaceObject). Answers the new object, or null.
  CRhinoObject* TransformObject(CRhinoObject* object, const ON_Xform& xform);
  int ObjectCount() const;
  // Object i in the order added (definition geometry included), or null.
  CRhinoObject* ObjectAt(int index) const;

 private:
  std::wstring m_pathName;
  ON_UnitSystem m_modelUnits;
  unsigned int m_serialNumber;
  bool m_initializing = false;
  std::unique_ptr<CRhinoDocContents> m_contents;
};
