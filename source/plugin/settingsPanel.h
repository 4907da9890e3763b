// The settings dialog: the plug-in's current version and a button that checks the stored
// update reply again (no new request is made). User-interface thread only.
#pragma once

#include <string>

#include "nimbCWxDialog.h"

// Fills the settings dialog's container: its caption, a panel with the "CHECK VERSION" button
// and the current-version text, and the button's click handler.
void buildSettingsPanel(NimbCWxDialog::wxNativeContaienrWindowCDlg* container);

// The button's click: when the stored reply announces a newer version, offers it (OK opens the
// download address and sends the "management" event on both channels); otherwise says that
// `currentVersion` is the newest.
void onCheckVersion(const std::wstring& currentVersion);

// Shows the settings dialog over Rhino's main window and then sends the "setting" usage event
// (the Settings command's work once the update prompt has not been shown).
void showSettingsDialog();
