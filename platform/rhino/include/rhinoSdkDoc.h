#pragma once

#include <string>

#include "opennurbs.h"

// A document. The host creates it (empty, or from a document file) and makes it active.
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

  static CRhinoDoc* FromRuntimeSerialNumber(unsigned int serialNumber);

  // The progress meter on the status bar of this document's window; the same contract as
  // CRhinoApp's meter. Recorded for tests (rhinoHost.h).
  int StatusBarProgressMeterStart(int lowerLimit, int upperLimit, const wchar_t* label = nullptr,
                                  bool embedLabel = true, bool showPercentComplete = true);
  int StatusBarProgressMeterPos(int position, bool absolute = true);
  void StatusBarProgressMeterEnd();

 private:
  std::wstring m_pathName;
  ON_UnitSystem m_modelUnits;
  unsigned int m_serialNumber;
};
