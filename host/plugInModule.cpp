// Loads the plug-in module into the host and its plug-in object into the stand-in Rhino.
#include "plugInModule.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <utility>

#include "hostText.h"
#include "mfcHost.h"
#include "rhinoHost.h"
#include "rhinoSdk.h"
#include "win32Host.h"

namespace pluginmodule {
namespace {

// Returns the host's own folder, read from Linux's /proc/self/exe link. When that link cannot be
// read it returns ".", and the default module path then becomes relative to the working directory.
std::string selfFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

using hosttext::narrow;

}  // namespace

bool PlugInModule::open(std::string path, std::string& error) {
  // For a host program in a folder named bin, this names NimbConv.rhp in the plugin folder beside
  // bin.
  if (path.empty()) path = selfFolder() + "/../plugin/NimbConv.rhp";
  // RTLD_NOW resolves every symbol at load time, so a module that needs a missing function fails
  // here with the loader's message, not at its first call. RTLD_LOCAL keeps the module's symbols
  // from serving libraries loaded later.
  m_module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_module == nullptr) {
    error = std::string("cannot load plug-in: ") + ::dlerror();
    return false;
  }
  return true;
}

void PlugInModule::describe() const {
  static const char* wideTexts[] = {"RhinoPlugInName",
                                    "RhinoPlugInDescription",
                                    "RhinoPlugInId",
                                    "RhinoPlugInDeveloperOrganization",
                                    "RhinoPlugInDeveloperAddress",
                                    "RhinoPlugInDeveloperCountry",
                                    "RhinoPlugInDeveloperPhone",
                                    "RhinoPlugInDeveloperFax",
                                    "RhinoPlugInDeveloperEmail",
                                    "RhinoPlugInDeveloperWebsite",
                                    "RhinoPlugInUpdateURL"};
  // Each export is looked up by name and called only when it is found. A found export that returns
  // a null text prints "(null)" through narrow.
  for (const char* name : wideTexts) {
    auto fn = reinterpret_cast<const wchar_t* (*)()>(::dlsym(m_module, name));
    std::cout << name << ": " << (fn ? narrow(fn()) : "(missing)") << "\n";
  }
  auto version = reinterpret_cast<const char* (*)()>(::dlsym(m_module, "RhinoPlugInVersion"));
  std::cout << "RhinoPlugInVersion: " << (version ? version() : "(missing)") << "\n";
  // Version numbers read best in hexadecimal, the compiler version in decimal as it is quoted.
  static const std::pair<const char*, const char*> numbers[] = {{"RhinoPlugInSdkVersion", "0x%08X"},
                                                                {"RhinoPlugInSdkServiceRelease", "0x%08X"},
                                                                {"RhinoPlugInMfcVersion", "0x%04X"},
                                                                {"RhinoPlugInMscVersion", "%u"}};
  // Each format takes the export's unsigned result: a value of 255 prints as 0x000000FF, 0x00FF
  // and 255 under the three formats.
  for (const auto& [name, format] : numbers) {
    auto fn = reinterpret_cast<unsigned int (*)()>(::dlsym(m_module, name));
    std::cout << name << ": ";
    if (fn) {
      char text[32];
      std::snprintf(text, sizeof text, format, fn());
      std::cout << text << "\n";
    } else {
      std::cout << "(missing)\n";
    }
  }
  auto mfc = reinterpret_cast<bool (*)()>(::dlsym(m_module, "RhinoPlugInUsesMfc"));
  std::cout << "RhinoPlugInUsesMfc: " << (mfc ? (mfc() ? "true" : "false") : "(missing)") << "\n";
  // What loading the module started, before the plug-in itself is loaded.
  const unsigned short winsock = win32host::winsockVersionRequested();
  // A Winsock version word keeps the major number in the low byte and the minor in the high byte,
  // so 0x0102 prints as 2.1. endl flushes, so this line shows before any output from the plug-in.
  std::cout << "Winsock: " << win32host::winsockStartCount() << " started, version " << (winsock & 0xFF) << "."
            << (winsock >> 8) << std::endl;
}

bool PlugInModule::loadPlugIn(std::string& error) {
  // MFC starts the module's application object (and with it wxWidgets) once the module is
  // attached. Without a display there is no user interface to start: dialogs then fail to open.
  auto named = [](const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
  };
  // A variable that is set to an empty text counts as unset.
  const bool display = named("DISPLAY") || named("WAYLAND_DISPLAY");
  // A failed start is reported, but loading goes on.
  if (display && !mfchost::startApplications()) {
    std::cerr << "nimb-rhino: an application object of the module failed to start\n";
  }
  auto plugIns = rhinohost::plugIns();
  if (plugIns.empty()) {
    error = "the module holds no plug-in object";
    return false;
  }
  // Takes the plug-in object the module registered last.
  m_plugIn = plugIns.back();
  if (!m_plugIn->OnLoadPlugIn()) {
    error = "the plug-in failed to load";
    return false;
  }
  return true;
}

void PlugInModule::unloadPlugIn() {
  // m_plugIn is null when loadPlugIn stopped before choosing one. The application objects are
  // stopped in either case.
  if (m_plugIn != nullptr) m_plugIn->OnUnloadPlugIn();
  mfchost::stopApplications();
}

}  // namespace pluginmodule
