// Who the plug-in is: the identity constants that the plug-in object, the renderer connection,
// view sync and the usage reports all state. Kept apart from the plug-in object so that code
// below the plug-in can name them without depending on it.
#pragma once

inline constexpr const char* kPlugInVersion = "1.1.2.0005";
inline constexpr const char* kRegionTag = "usa";
inline constexpr const wchar_t* kPlugInName = L"Nimb Zari Rida for Rhino";
inline constexpr const wchar_t* kPlugInIdText = L"5c0a7f3e-2d4b-4c9e-9a61-8e2f1b7d3a40";
inline constexpr const wchar_t* kNamedMutex = L"Nimb ZariRida for Rhino";
