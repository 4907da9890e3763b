// Controls of the win32 stand-in that the host program and tests use. The plug-in never calls these.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "windows.h"
#include "win32HostBoxes.h"

namespace win32host {

// Overrides what GetSystemDefaultLangID answers (0 returns to the locale's answer).
void setSystemDefaultLangID(LANGID id);

// Overrides the physical memory GlobalMemoryStatusEx reports, in bytes (0 returns to the
// machine's own, read with sysconf).
void setTotalPhysicalMemory(std::uint64_t bytes);

// Registers a module that LoadLibraryW finds by its bare name (for example "comctl32.dll").
using ProcLookup = std::function<FARPROC(const char* procName)>;
void registerBuiltinModule(const std::wstring& name, ProcLookup lookup);

// Plays a Windows older than Windows 10 version 1607 when false: "kernel32.dll" then has no
// GetThreadDescription for GetProcAddress (null, ERROR_PROC_NOT_FOUND). True, the default, plays a
// current one. The function itself stays callable by a program that imports it.
void setThreadDescriptionExported(bool exported);

// The folder that holds the named-mutex lock files (default: $XDG_RUNTIME_DIR or /tmp).
std::string mutexFolder();
// True when any process on this machine holds a mutex of that name.
bool namedMutexExists(const std::wstring& name);

// The user-interface thread: the thread that loaded this library, the process's main thread.
// Calls that Windows and Rhino expect on that thread only (the loop, boxes, windows, document
// edits) check with requireUiThread and stop the process, naming the call and the thread, when
// another thread makes them. The other stand-ins use this; the plug-in asks RhinoCore
// (CRhinoApp::InMainThread).
bool onUiThread();
void requireUiThread(const char* call);

// Number of WSAStartup calls not yet matched by WSACleanup.
int winsockStartCount();
// The version word the latest WSAStartup asked for (low byte major, high byte minor); 0 before any.
unsigned short winsockVersionRequested();

}  // namespace win32host

namespace win32host {

// One round of the user-interface loop: runs every due timer and every posted task, then,
// when none ran, the idle handlers. Returns true when a timer or posted task ran; a round that
// ran only idle handlers (or nothing) returns false, so pumping until false stops once the loop
// is idle.
bool pumpOnce();
// The same round without idle handlers: what a message pump nested inside a command runs
// (Rhino's idle time comes only from its main loop, never from a pump inside a command).
bool pumpMessages();
// Runs a task on the next loop round (any thread may post).
void post(std::function<void()> task);
// Idle handlers run when a loop round found nothing else to do. Returns a key for removal.
int addIdleHandler(std::function<void()> handler);
void removeIdleHandler(int key);
// The loop's clock in milliseconds. Tests may replace it to drive timers without sleeping;
// an empty function restores the steady clock.
void setClock(std::function<std::uint64_t()> nowMs);
std::uint64_t nowMs();
// Number of live timers.
int timerCount();

// The procedure that receives the messages posted to a window (PostMessageW), set by whoever
// creates the window (the MFC stand-in's dialogs); an empty function forgets the window.
using WindowProcedure = std::function<LRESULT(UINT message, WPARAM wParam, LPARAM lParam)>;
void setWindowProcedure(HWND window, WindowProcedure procedure);

}  // namespace win32host
