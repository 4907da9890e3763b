// Stand-in for the task-dialog part of the Windows common controls. TaskDialogIndirect is not
// declared as a function: as on Windows, callers find it in "comctl32.dll" with LoadLibraryW and
// GetProcAddress. The stand-in's "comctl32.dll" is one of its built-in modules, never a file.
#pragma once

#include "windows.h"

using PCWSTR = const wchar_t*;
using HICON = struct HICON__*;
using TASKDIALOG_FLAGS = int;
using TASKDIALOG_COMMON_BUTTON_FLAGS = int;
using PFTASKDIALOGCALLBACK = HRESULT (*)(HWND, UINT, WPARAM, LPARAM, LONG_PTR);

#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<std::uintptr_t>(static_cast<WORD>(i))))
#define TD_WARNING_ICON MAKEINTRESOURCEW(-1)
#define TD_ERROR_ICON MAKEINTRESOURCEW(-2)
#define TD_INFORMATION_ICON MAKEINTRESOURCEW(-3)
#define TD_SHIELD_ICON MAKEINTRESOURCEW(-4)

constexpr TASKDIALOG_FLAGS TDF_ENABLE_HYPERLINKS = 0x0001;
constexpr TASKDIALOG_FLAGS TDF_USE_HICON_MAIN = 0x0002;
constexpr TASKDIALOG_FLAGS TDF_ALLOW_DIALOG_CANCELLATION = 0x0008;
constexpr TASKDIALOG_FLAGS TDF_USE_COMMAND_LINKS = 0x0010;
constexpr TASKDIALOG_FLAGS TDF_EXPAND_FOOTER_AREA = 0x0040;
constexpr TASKDIALOG_FLAGS TDF_POSITION_RELATIVE_TO_WINDOW = 0x1000;
constexpr TASKDIALOG_FLAGS TDF_SIZE_TO_CONTENT = 0x01000000;

constexpr TASKDIALOG_COMMON_BUTTON_FLAGS TDCBF_OK_BUTTON = 0x0001;
constexpr TASKDIALOG_COMMON_BUTTON_FLAGS TDCBF_YES_BUTTON = 0x0002;
constexpr TASKDIALOG_COMMON_BUTTON_FLAGS TDCBF_NO_BUTTON = 0x0004;
constexpr TASKDIALOG_COMMON_BUTTON_FLAGS TDCBF_CANCEL_BUTTON = 0x0008;
constexpr TASKDIALOG_COMMON_BUTTON_FLAGS TDCBF_RETRY_BUTTON = 0x0010;
constexpr TASKDIALOG_COMMON_BUTTON_FLAGS TDCBF_CLOSE_BUTTON = 0x0020;

// Packed to one byte, as the Windows declarations are, so that the sizes match (160 bytes for
// the configuration on a 64-bit system).
#pragma pack(push, 1)
struct TASKDIALOG_BUTTON {
  int nButtonID;
  PCWSTR pszButtonText;
};

struct TASKDIALOGCONFIG {
  UINT cbSize;
  HWND hwndParent;
  HINSTANCE hInstance;
  TASKDIALOG_FLAGS dwFlags;
  TASKDIALOG_COMMON_BUTTON_FLAGS dwCommonButtons;
  PCWSTR pszWindowTitle;
  union {
    HICON hMainIcon;
    PCWSTR pszMainIcon;
  };
  PCWSTR pszMainInstruction;
  PCWSTR pszContent;
  UINT cButtons;
  const TASKDIALOG_BUTTON* pButtons;
  int nDefaultButton;
  UINT cRadioButtons;
  const TASKDIALOG_BUTTON* pRadioButtons;
  int nDefaultRadioButton;
  PCWSTR pszVerificationText;
  PCWSTR pszExpandedInformation;
  PCWSTR pszExpandedControlText;
  PCWSTR pszCollapsedControlText;
  union {
    HICON hFooterIcon;
    PCWSTR pszFooterIcon;
  };
  PCWSTR pszFooter;
  PFTASKDIALOGCALLBACK pfCallback;
  LONG_PTR lpCallbackData;
  UINT cxWidth;
};
#pragma pack(pop)
static_assert(sizeof(TASKDIALOGCONFIG) == 160, "TASKDIALOGCONFIG keeps its Windows size");

// The signature of comctl32's TaskDialogIndirect.
using PFN_TaskDialogIndirect = HRESULT (*)(const TASKDIALOGCONFIG* config, int* pressedButton, int* radioButton,
                                           BOOL* verificationChecked);
