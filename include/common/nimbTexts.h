// The plug-in's user-interface texts in Simplified Chinese and English.
//
// Each constant is chosen once, while the plug-in file is loaded (static construction): the
// Chinese text when GetSystemDefaultLangID() answers 0x0804 (Chinese, PRC), the English text
// otherwise (Taiwan, Singapore and Hong Kong included). The choice is never revisited while
// the process runs. Read-only after static construction, so any thread may read them; code
// that runs during static construction of another unit must not read them.
//
// The lines printed on the command line are the exception: the command line speaks English on
// every system, so their constants hold the English text whatever the language, and they leave
// out the "Nimb ZariRida: " prefix, which their printer (printLineWithPrefix) puts before them.
//
// "{}" marks an fmt argument, "%s" a printf-style one (see each constant's user).
#pragma once

// The system language id of Chinese (PRC), the one language with texts of its own.
inline constexpr unsigned short kLangIdChinesePrc = 0x0804;

// True when GetSystemDefaultLangID() answers kLangIdChinesePrc now. Texts chosen at the time
// they are shown ask this each time; the constants below asked it once, at load.
bool systemLanguageIsChinese();
// The Chinese text when systemLanguageIsChinese(), the English text otherwise (arguments in that
// order, as the name says).
const wchar_t* chineseOr(const wchar_t* chinese, const wchar_t* english);

extern const wchar_t* const txtExport;
extern const wchar_t* const txtExportAll;
extern const wchar_t* const txtExportByLayerSelection;
extern const wchar_t* const txtExportByObjectSelection;
extern const wchar_t* const txtExportOptions;
extern const wchar_t* const txtExportSettings;
extern const wchar_t* const txtExportSucceed;
extern const wchar_t* const txtExportFailed;  // followed by a line with the cause
extern const wchar_t* const txtGroupOptions;
extern const wchar_t* const txtKeepLayerStructure;
extern const wchar_t* const txtLayersFormat;  // "{} layers", with the depth
extern const wchar_t* const txtMergeToParent;
extern const wchar_t* const txtKeepParent;
extern const wchar_t* const txtKeepParentOuterChild;
extern const wchar_t* const txtNoLayerSelected;
extern const wchar_t* const txtNoObjectSelected;
extern const wchar_t* const txtNothingVisible;
extern const wchar_t* const txtRunRenderer;
extern const wchar_t* const txtRendererTooOld;  // "{}": the lowest supported renderer version
extern const wchar_t* const txtInformation;
extern const wchar_t* const txtLegacyUvNotice;
extern const wchar_t* const txtNewUvNotice;
extern const wchar_t* const txtUpdatePrompt;  // two "%s": the new version, then the current one
extern const wchar_t* const txtProcessingMaterial;
extern const wchar_t* const txtBuildingArchive;
// Command-line lines, English only (see above).
// Printed when "statlib.dll" or "7z.dll" cannot be loaded or lacks an entry.
extern const wchar_t* const txtAnalyticsModuleMissing;
extern const wchar_t* const txtArchiveModuleMissing;
// Printed after an export that had to leave texture files out, followed by their paths, one a line.
extern const wchar_t* const txtTexturesNotCopied;
// Printed when the export options window cannot be opened (no display): nothing is exported.
extern const wchar_t* const txtExportWindowNotShown;
// Printed once when a busy renderer is waited for without the wait dialog (no display).
extern const wchar_t* const txtWaitingForRenderer;
// Printed when the user cancels the wait for a busy renderer.
extern const wchar_t* const txtRendererWaitCancelled;
// Printed when a push of live sync's changes failed and the session was closed.
extern const wchar_t* const txtLiveSyncPushFailed;
// A block live sync leaves out, as a command-line line (English only): "{}" the block's name,
// then, over the setting "Blocks" / "MaxObjects", the objects it holds and the setting's value
// (txtBlockNotSent for a block without nesting, txtNestedBlockNotSent for one with blocks nested
// in it); or, when its nested blocks placed out would need more memory than the machine can give,
// the gigabytes it can give (txtBlockTooLargeToSend); or, when placing it out would go through
// more objects than can be gone through in about a minute, those objects and that number
// (txtBlockWalkTooLongToSend); or only the name, when it contains itself
// (txtBlockContainsItselfNotSent).
extern const wchar_t* const txtBlockNotSent;
extern const wchar_t* const txtNestedBlockNotSent;
extern const wchar_t* const txtBlockTooLargeToSend;
extern const wchar_t* const txtBlockWalkTooLongToSend;
extern const wchar_t* const txtBlockContainsItselfNotSent;
// The same refusals as the cause in the export's failure box (both languages), same arguments.
extern const wchar_t* const txtBlockNotExported;
extern const wchar_t* const txtNestedBlockNotExported;
extern const wchar_t* const txtBlockTooLargeToExport;
extern const wchar_t* const txtBlockWalkTooLongToExport;
extern const wchar_t* const txtBlockContainsItselfNotExported;

// True when the texts were chosen in Chinese.
bool textsAreChinese();

// Every constant with its key, in the order above (for the host's and the tests' listings).
struct NimbTextEntry {
  const char* key;
  const wchar_t* const* text;
};
const NimbTextEntry* nimbTextTable(int* count);
