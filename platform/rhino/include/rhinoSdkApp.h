#pragma once

#include "opennurbs.h"
#include "windows.h"

class CRhinoDoc;

// The application. Print writes to the command line, which the host shows and tests read.
class CRhinoApp {
 public:
  // Windows printf rules: in the narrow overload "%s" is narrow, in the wide one wide.
  void Print(const char* format, ...);
  void Print(const wchar_t* format, ...);
  // One round of the user-interface loop (timers, posted work, idle).
  void PumpMessage();
  // True on Rhino's main thread, the user-interface thread, where commands, events, idle time and
  // timers arrive.
  bool InMainThread() const;
  // The active document, or null when none is open.
  CRhinoDoc* ActiveDoc() const;
  unsigned int ActiveDocSn() const;
  // The active document's active view, or null.
  class CRhinoView* ActiveView() const;
  // The application's status-bar progress meter (one for the whole application). Start shows it
  // with the range and label and returns 1; Pos moves it (absolute, or by the value when not
  // absolute) and returns the new position; End removes it. Recorded for tests (rhinoHost.h).
  int StatusBarProgressMeterStart(int lowerLimit, int upperLimit, const wchar_t* label = nullptr,
                                  bool embedLabel = true, bool showPercentComplete = true);
  int StatusBarProgressMeterPos(int position, bool absolute = true);
  void StatusBarProgressMeterEnd();
  // Rhino's main window: the owner of its message boxes.
  HWND MainWnd() const;
  class CWnd* GetMainWnd() const;
  // The id of the current render plug-in (Rhino's own renderer unless the host sets another).
  ON_UUID GetDefaultRenderApp() const;
};

CRhinoApp& RhinoApp();

class RhinoVersion {
 public:
  static int Major();
  // "major.minor.yyddd.hhmmb", as the About box shows it.
  static ON_wString VersionQuartetString();
};
