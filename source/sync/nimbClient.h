// The session controller: owns the renderer session and runs the sync commands. This file holds
// its renderer side: connecting, the renderer's result codes and messages, and the small renderer
// queries other parts use (version, client id, project metadata).
// User-interface thread only, except where a member says otherwise.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

#include "NimbPlugin.h"

class CRhinoDoc;

// A four-part renderer or plug-in version. Ordered part by part as unsigned numbers.
struct VersionNumber {
  std::uint32_t major = 0;
  std::uint32_t minor = 1;
  std::uint32_t patch = 0;
  std::uint32_t build = 0;

  friend auto operator<=>(const VersionNumber&, const VersionNumber&) = default;

  // True when the connected renderer's version is at least this one. A version text that does
  // not parse reads as 0.1.0.0. Any thread (asks the renderer library).
  bool rendererAtLeast() const;
};

// Parses "a.b.c.d" from [first, last): four runs of ASCII digits separated by "."; text after the
// fourth part is ignored. Each part must fit 32 bits unsigned. On failure out is left unchanged.
bool parseVersionNumber(VersionNumber& out, const char* first, const char* last);

// What the renderer project's metadata says about the plug-in that last synced it.
struct ProjectMetaData {
  std::optional<VersionNumber> version;  // the version after "Rhino-", when it parses
  bool hasPluginInfo = false;            // the metadata named a plug-in
};

// The renderer project's metadata text (UTF-8), read with a bounded buffer. Any thread.
std::string readProjectMetaData(NimbSession session);
// True when the renderer project was synced with the old texture-mapping transfer (a plug-in of
// version 0.10.1.1 or earlier, or one that cannot be told). Malformed metadata counts as not.
bool archieveUsingLegacyTexAlgo(NimbSession session);
// Asks the user whether to sync such a project anyway; true for "Sync".
bool confirmLegacySync();

class NimbClient {
 public:
  // The document the session syncs and the renderer session (null when none is open). The
  // controller owns the session; the connect step reads both.
  CRhinoDoc* document = nullptr;
  NimbSession session = nullptr;

  // Starts or links the renderer, checks its version and the project, connects the mesh-sync
  // client and checks that the renderer accepted. Every failure has been shown to the user when
  // it returns false (a busy renderer and a refused legacy confirmation fail silently).
  bool connectRenderer();

  // Shows the message of a renderer result code; true only for 0.
  static bool checkResultCode(int code);
  static bool showResultMessage(int code);
  // Lets the user point at the renderer's install folder until an accepted one is chosen (true)
  // or the user cancels (false). The accepted folder is remembered in "nimb_render_folder.strings"
  // two levels above the plug-in's folder.
  static bool chooseInstallPath();

  // The renderer's version text (UTF-8), "" when it has none. Does not create the controller,
  // so start-up may ask before any sync command ran. Any thread.
  static std::string getRenderVersion();
  // The renderer's client id (narrow). Does not create the controller. Any thread.
  static std::string getCid();
  // The project's metadata on that session; problems are logged, never thrown.
  static ProjectMetaData getNimbProjectMetaData(NimbSession session);
};

// Shows a renderer result box: the Rhino 8 build uses MessageBoxW on Rhino's main window titled
// "Rhinoceros 8 " followed by the caption; the Rhino 7 build uses RhinoMessageBox with the bare
// caption. Returns the pressed button's id.
int showResultBox(const wchar_t* text, const wchar_t* caption, unsigned flags);
