// The shell's "execute" call. The stand-in records each call (see win32HostShell.h) and
// launches nothing.
#pragma once

#include "windows.h"

#ifndef SW_SHOW
#define SW_SHOW 5
#endif

// Asks the shell to perform `verb` on `file` with `parameters`. A result above 32 means
// success; 32 or less is an error code. Any argument but `file` may be null.
HINSTANCE ShellExecuteA(HWND owner, const char* verb, const char* file, const char* parameters, const char* directory,
                        int showCommand);
