/*
 * Keeps the process-wide host state behind one mutex: printed command-line text, registered
 * plug-ins and commands, owned documents with their serial lookup, the active document and a pump
 * counter. Plug-ins and commands add themselves to the lists in their constructors and remove
 * themselves in their destructors, and each document takes the next serial when it is built. The
 * rhinohost functions let the host or a test read what was printed, find and run commands by
 * English name, open, activate and close documents, and watch pumps. Listeners are copied under
 * the lock and called after it is released, so a listener can call back into functions that take
 * the mutex.
 */
#include <dlfcn.h>

#include <algorithm>
#include <exception>
#include <cwctype>
#include <cstdarg>
#include <filesystem>
#include <mutex>

#include "rhinoDocContents.h"
#include "rhinoEventDispatch.h"
#include "rhinoHost.h"
#include "rhinoSdk.h"
#include "serialTable.h"
#include "win32Host.h"

namespace {

struct HostState {
  std::mutex mutex;
  std::string commandLine;
  std::function<void(const std::string&)> printListener;
  // Not owned: each entry is removed by its object's destructor, so the lists hold only live
  // objects.
  std::vector<CRhinoPlugIn*> plugIns;
  std::vector<CRhinoCommand*> commands;
  // Owns every document opened through openEmptyDocument; closeDocument takes ownership back out
  // before destroying one.
  std::vector<std::unique_ptr<CRhinoDoc>> documents;
  // Every live document by its serial number; written under `mutex`, read without it.
  nimbsupport::SerialTable<CRhinoDoc> docsBySerial;
  CRhinoDoc* activeDoc = nullptr;
  // Starts at 1, so serial 0 never names a document; ActiveDocSn uses 0 for "no active document".
  unsigned int nextSerial = 1;
  int pumps = 0;
  std::function<void(int)> pumpListener;
};

HostState& host() {
  static HostState* state = new HostState();  // never destroyed: static objects of modules outlive main
  return *state;
}

// Text is appended before the listener runs, so commandLine() already holds it when the listener
// is called.
void emit(const std::string& text) {
  std::function<void(const std::string&)> listener;
  {
    std::lock_guard lock(host().mutex);
    host().commandLine += text;
    listener = host().printListener;
  }
  if (listener) listener(text);
}

// Lower-cases each character on its own with towlower, so the result depends on the current C
// locale.
std::wstring lower(std::wstring s) {
  std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return s;
}

}  // namespace

CRhinoApp& RhinoApp() {
  static CRhinoApp app;
  return app;
}

void CRhinoApp::Print(const char* format, ...) {
  win32host::requireUiThread("CRhinoApp::Print");
  va_list args;
  va_start(args, format);
  std::string text = ON_FormatNarrowVargs(format, args);
  va_end(args);
  emit(text);
}

void CRhinoApp::Print(const wchar_t* format, ...) {
  win32host::requireUiThread("CRhinoApp::Print");
  va_list args;
  va_start(args, format);
  ON_wString text = ON_wString::FormatVargs(format, args);
  va_end(args);
  // The wide text is narrowed through ON_String before it is stored, so both Print overloads feed
  // the same narrow buffer.
  emit(ON_String(text).str());
}

void CRhinoApp::PumpMessage() {
  win32host::requireUiThread("CRhinoApp::PumpMessage");
  int pump;
  std::function<void(int)> listener;
  {
    std::lock_guard lock(host().mutex);
    // The first pump is numbered 1; pumpCount() reports the number of the most recent one.
    pump = ++host().pumps;
    listener = host().pumpListener;
  }
  // What the host or a test makes arrive in this pump, as a message Rhino would dispatch here.
  if (listener) listener(pump);
  // A pump inside a command (a progress meter's) handles messages but never raises idle time:
  // an idle handler that pushes and pumps its meter would otherwise run again inside itself.
  win32host::pumpMessages();
}

bool CRhinoApp::InMainThread() const { return win32host::onUiThread(); }

CRhinoDoc* CRhinoApp::ActiveDoc() const {
  std::lock_guard lock(host().mutex);
  return host().activeDoc;
}

ON_UUID CRhinoApp::GetDefaultRenderApp() const { return RhinoDefaultRendererId(); }

unsigned int CRhinoApp::ActiveDocSn() const {
  CRhinoDoc* doc = ActiveDoc();
  return doc ? doc->RuntimeSerialNumber() : 0;
}

int RhinoVersion::Major() { return NIMB_RHINO_VERSION; }

ON_wString RhinoVersion::VersionQuartetString() {
#if NIMB_RHINO_VERSION == 7
  return ON_wString(L"7.38.24338.17001");
#else
  return ON_wString(L"8.12.24282.07001");
#endif
}

// The tables are attached before the serial is published, and the serial is taken under the mutex,
// so no two documents get the same number.
CRhinoDoc::CRhinoDoc() : m_contents(std::make_unique<CRhinoDocContents>()) {
  m_contents->layers.AttachDocument(this);
  m_contents->groups.AttachDocument(this);
  m_contents->materials.AttachDocument(this);
  m_contents->mappings.AttachDocument(this);
  m_contents->definitions.AttachDocument(this);
  m_contents->lights.AttachDocument(this);
  std::lock_guard lock(host().mutex);
  m_serialNumber = host().nextSerial++;
  host().docsBySerial.publish(m_serialNumber, this);
}

// Clears activeDoc when it points here, so ActiveDoc never returns a destroyed document.
CRhinoDoc::~CRhinoDoc() {
  std::lock_guard lock(host().mutex);
  host().docsBySerial.withdraw(m_serialNumber);
  if (host().activeDoc == this) host().activeDoc = nullptr;
}

// Asked once per object by workers (an object finds its document this way), so it takes no lock.
CRhinoDoc* CRhinoDoc::FromRuntimeSerialNumber(unsigned int serialNumber) {
  return host().docsBySerial.find(serialNumber);
}

CRhinoPlugIn::CRhinoPlugIn() {
  std::lock_guard lock(host().mutex);
  host().plugIns.push_back(this);
}

CRhinoPlugIn::~CRhinoPlugIn() {
  std::lock_guard lock(host().mutex);
  auto& v = host().plugIns;
  // Remove-erase drops every occurrence of this pointer, not only the first.
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

BOOL CRhinoPlugIn::OnLoadPlugIn() { return TRUE; }
void CRhinoPlugIn::OnUnloadPlugIn() {}
CRhinoPlugIn::plug_in_load_time CRhinoPlugIn::PlugInLoadTime() { return load_plug_in_when_needed; }

bool CRhinoPlugIn::GetPlugInFileName(ON_wString& fileName) const {
  // The plug-in object is a static of its module, so its address names the module file.
  Dl_info info{};
  if (::dladdr(static_cast<const void*>(this), &info) == 0 || info.dli_fname == nullptr) return false;
  std::filesystem::path p = std::filesystem::absolute(info.dli_fname);
  // The path is made absolute, then lexically_normal drops "." and ".." segments.
  fileName = ON_wString(p.lexically_normal().string().c_str());
  return true;
}

bool CRhinoPlugIn::GetPlugInFolder(ON_wString& folder) const {
  ON_wString file;
  if (!GetPlugInFileName(file)) return false;
  // The folder is the parent path of the normalised file name, with no trailing separator.
  folder = ON_wString(std::filesystem::path(ON_String(file).str()).parent_path().string().c_str());
  return true;
}

CRhinoDoc* CRhinoCommandContext::Document() const { return CRhinoDoc::FromRuntimeSerialNumber(m_rhino_doc_sn); }

// The arguments are ignored; construction only registers the command.
CRhinoCommand::CRhinoCommand(bool, bool, const CRhinoPlugIn*, bool) {
  std::lock_guard lock(host().mutex);
  host().commands.push_back(this);
}

CRhinoCommand::~CRhinoCommand() {
  std::lock_guard lock(host().mutex);
  auto& v = host().commands;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

namespace rhinohost {

std::string commandLine() {
  std::lock_guard lock(host().mutex);
  return host().commandLine;
}

void clearCommandLine() {
  std::lock_guard lock(host().mutex);
  host().commandLine.clear();
}

void setPrintListener(std::function<void(const std::string&)> listener) {
  std::lock_guard lock(host().mutex);
  host().printListener = std::move(listener);
}

std::vector<CRhinoPlugIn*> plugIns() {
  std::lock_guard lock(host().mutex);
  return host().plugIns;
}

std::vector<CRhinoCommand*> commands() {
  std::lock_guard lock(host().mutex);
  return host().commands;
}

CRhinoCommand* findCommand(const std::wstring& englishName) {
  std::wstring wanted = lower(englishName);
  // commands() returns a copy, so EnglishCommandName runs without the mutex held; commands with a
  // null name are skipped and the first match in registration order wins.
  for (CRhinoCommand* c : commands()) {
    const wchar_t* name = c->EnglishCommandName();
    if (name != nullptr && lower(name) == wanted) return c;
  }
  return nullptr;
}

CRhinoCommand::result runCommand(const std::wstring& englishName) {
  win32host::requireUiThread("rhinohost::runCommand");
  CRhinoCommand* command = findCommand(englishName);
  // An unknown name returns before any event, so watchers see only commands that actually run.
  if (command == nullptr) return CRhinoCommand::unknown_command;
  // The context carries only the active document's serial (0 when none); Document() resolves it
  // later through FromRuntimeSerialNumber.
  CRhinoCommandContext context(RhinoApp().ActiveDocSn());
  rhinoevents::raise([&](CRhinoEventWatcher& w) { w.OnBeginCommand(*command, context); });
  // Stays failure when RunCommand throws, so OnEndCommand always follows OnBeginCommand and
  // receives failure in that case.
  CRhinoCommand::result result = CRhinoCommand::failure;
  // Rhino's command handling catches what a command lets escape: the command fails, Rhino goes on.
  try {
    result = command->RunCommand(context);
  } catch (const std::exception& e) {
    RhinoApp().Print("An exception occurred in the command: %s\n", e.what());
  } catch (...) {
    RhinoApp().Print("An unknown exception occurred in the command\n");
  }
  rhinoevents::raise([&](CRhinoEventWatcher& w) { w.OnEndCommand(*command, context, result); });
  return result;
}

CRhinoDoc* openEmptyDocument() {
  win32host::requireUiThread("rhinohost::openEmptyDocument");
  auto doc = std::make_unique<CRhinoDoc>();
  CRhinoDoc* raw = doc.get();
  std::lock_guard lock(host().mutex);
  host().documents.push_back(std::move(doc));
  // A newly opened document always becomes the active one.
  host().activeDoc = raw;
  return raw;
}

void setActiveDocument(CRhinoDoc* doc) {
  win32host::requireUiThread("rhinohost::setActiveDocument");
  std::lock_guard lock(host().mutex);
  // The pointer is not checked against the owned documents; nullptr leaves no active document.
  host().activeDoc = doc;
}

void closeDocument(CRhinoDoc* doc) {
  win32host::requireUiThread("rhinohost::closeDocument");
  std::unique_ptr<CRhinoDoc> owned;
  {
    std::lock_guard lock(host().mutex);
    auto& v = host().documents;
    auto it = std::find_if(v.begin(), v.end(), [doc](auto& d) { return d.get() == doc; });
    // A pointer that is not owned here is ignored, and no event is raised.
    if (it == v.end()) return;
    owned = std::move(*it);
    v.erase(it);
  }
  // Watchers hear of the closing while the document still exists.
  rhinoevents::raise([&](CRhinoEventWatcher& w) { w.OnCloseDocument(*owned); });
  // The reset happens outside the lock because ~CRhinoDoc takes the same non-recursive mutex;
  // destroying it under the lock would deadlock.
  owned.reset();
}

int pumpCount() {
  std::lock_guard lock(host().mutex);
  return host().pumps;
}

void setPumpListener(std::function<void(int)> listener) {
  std::lock_guard lock(host().mutex);
  host().pumpListener = std::move(listener);
}

}  // namespace rhinohost
