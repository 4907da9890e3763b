// The GA channel of the usage events: statlib, the renderer vendor's analytics bridge, loaded at
// run time from the plug-in's own folder and called through functions looked up by name.
// Parameters of an event wait in a process-wide store, keyed by event name, between the moment a
// reporter sets them and the moment the event is reported.
//
// Threads: getGaBridge and loadGaBridge may be called from any thread. The pending store has no
// lock; gaSetEventParam and gaReportEvent run on the user-interface thread, where every reporter
// lives.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

// One event parameter as statlib takes it: two NUL-terminated UTF-8 texts.
struct GaParam {
  const char* key;
  const char* value;
};

using GaInitFn = int (*)(const char* trackingId, const char* clientId);
using GaInitWithoutClientIdFn = int (*)(int kind, const wchar_t* applicationName);
using GaReportFn = int (*)(const char* event, const GaParam* params, std::int64_t count, bool flag);
using GaFlushFn = int (*)();
using GaDestroyFn = void (*)();
using GaStartTimerFn = void (*)(const char* name);
using GaTimerAtNumFn = std::int64_t (*)(int index);
using GaTimerAtStringFn = std::int64_t (*)(const char* name);

// statlib's entry points, looked up in this order. Only initWithoutClientId and report are
// called; a library lacking either of them is refused at load.
struct GaBridge {
  void* module = nullptr;  // the loaded library (an HMODULE); kept loaded for the process's life
  GaInitFn init = nullptr;
  GaInitWithoutClientIdFn initWithoutClientId = nullptr;
  GaReportFn report = nullptr;
  GaFlushFn flush = nullptr;
  GaDestroyFn destroy = nullptr;
  GaStartTimerFn startTimer = nullptr;
  GaTimerAtNumFn timerAtNum = nullptr;
  GaTimerAtStringFn timerAtString = nullptr;
};

// The file name of the bridge library in the plug-in folder.
constexpr const char* kStatlibFileName = "statlib.dll";

// Loads "statlib.dll" from the folder (by its full path, never by bare name, so no search path is
// consulted) and looks up its entry points. Throws std::runtime_error "Failed to load statlib.dll"
// when the folder is empty, the library cannot be loaded, or it lacks one of the two entry points
// the plug-in calls (such a library is unloaded again). An accepted module is never freed by
// the plug-in.
GaBridge loadGaBridge(const std::wstring& folder);

// The process's bridge, loaded from plugInFolderPath() on first use. A failed load throws and
// leaves nothing cached: the next call tries again.
const GaBridge& getGaBridge();

// Starts the GA channel for the application ("Rhino"); the first use, so it loads the library.
void initGa(const std::string& applicationName);
void gaInitWithoutClientId(int kind, const std::wstring& applicationName);

// Sets [event][key] = value in the pending store; a value set before for the key is replaced.
void gaSetEventParam(const char* event, const char* key, const char* value);
// Reports the event with its pending parameters and removes them from the store, also when the
// report fails (a failed report must not lend its parameters to the next event of that name).
// An event without pending parameters goes out as (event, null, 0, flag); a null or empty name
// does nothing. Throws when the bridge cannot be loaded.
void gaReportEvent(const char* event, bool flag);
void gaReportParams(const char* event, const std::unordered_map<std::string, std::string>& params, bool flag);
