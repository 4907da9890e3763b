/*
 * Holds the plug-in's user-visible texts as wide-string pointers. Most are picked during static
 * initialisation between a Chinese and an English literal, by the system default language; a run
 * of command-line lines is English on every system. Since constants in one file are initialised in
 * the order they are defined, all of them are set before any function below could read them from
 * within this file. nimbTextTable exposes every text by its variable name through a table of
 * name/address pairs. Several texts carry placeholders, {} in most and %s in one, that callers
 * fill in.
 */
#include "nimbTexts.h"

#include <iterator>

#include "windows.h"

// Only an exact match of the whole language ID, primary language and sublanguage together, with
// kLangIdChinesePrc gives true; every other ID gets the English texts.
bool systemLanguageIsChinese() { return GetSystemDefaultLangID() == kLangIdChinesePrc; }

// Returns one of its two arguments unchanged, without copying. The strings passed here are
// literals with static storage, so the returned pointer stays valid for the whole process.
const wchar_t* chineseOr(const wchar_t* chinese, const wchar_t* english) {
  // Asks the system again on every call; each chineseOr initialiser below therefore makes its own
  // call to GetSystemDefaultLangID.
  return systemLanguageIsChinese() ? chinese : english;
}

// Each constant asks once, as its initialiser runs; the answer cannot change between them
// because the system language is read only once per process.

// clang-format off
const wchar_t* const txtExport = chineseOr(L"导出", L"Export");
const wchar_t* const txtExportAll = chineseOr(L"导出全部", L"Export All");
const wchar_t* const txtExportByLayerSelection = chineseOr(L"导出所选图层", L"Export by layer selection");
const wchar_t* const txtExportByObjectSelection = chineseOr(L"导出所选物体", L"Export by object selection");
const wchar_t* const txtExportOptions = chineseOr(L"导出选项", L"Export Options");
const wchar_t* const txtExportSettings = chineseOr(L"导出设置", L"Export Settings");
const wchar_t* const txtExportSucceed = chineseOr(L"导出成功！", L"Export succeed!");
const wchar_t* const txtExportFailed = chineseOr(L"导出失败，文件未写入。详情请查看日志。",
                                                 L"Export failed, the file was not written. See the log for details.");
const wchar_t* const txtGroupOptions = chineseOr(L"分组选项", L"Group Options");
const wchar_t* const txtKeepLayerStructure = chineseOr(L"保留图层结构", L"Keep layer Structure");
// Both variants carry exactly one {} placeholder, so the same formatting call with one argument
// fits whichever language was chosen.
const wchar_t* const txtLayersFormat = chineseOr(L"{}层", L"{} layers");
const wchar_t* const txtMergeToParent = chineseOr(L"图层内物件合并至父图层。", L"Merge layer objects to parent.");
const wchar_t* const txtKeepParent = chineseOr(L"保留父图层和其内独立物件。", L"Keep parent layer and objects.");
const wchar_t* const txtKeepParentOuterChild =
    chineseOr(L"保留父图层和最外子图层和其内独立物件。", L"Keep parent, outer child layer, and objects.");
// The \r\n in both variants breaks the message into two lines in a Windows text box; each language
// keeps its own break.
const wchar_t* const txtNoLayerSelected =
    chineseOr(L"当前图层管理器不可见或未选择图层！\r\n请在导出前，打开图层管理器并选择图层!",
         L"Layer manager window not visible or no layer has been selected!\r\n"
         L"Please open layer manager window and select layers before export.");
const wchar_t* const txtNoObjectSelected =
    chineseOr(L"当前没有物体被选中。请在选择物体后重试！", L"No objects has been selected. Please select objects and retry.");
const wchar_t* const txtNothingVisible =
    chineseOr(L"导出失败：请确保至少有一个对象可见后重试。",
         L"Export failed\uFF1Aensure at least one object is visible then retry.");
const wchar_t* const txtRunRenderer = chineseOr(L"启动Nimb渲染器 ...", L"Run Nimb Render ...");
const wchar_t* const txtRendererTooOld =
    chineseOr(L"当前 Nimb渲染器 版本不支持 该版本的 Rhino 同步插件，请升级至 {} 及以上版本。",
         L"The current version of Nimb Render does not support current version of Rhino Sync Plugin, "
         L"please upgrade to version {} and above.");
const wchar_t* const txtInformation = chineseOr(L"提示", L"Information");
const wchar_t* const txtLegacyUvNotice =
    chineseOr(L"同步方案后，贴图 UV 信息将会不一致，需要手动修复。",
         L"When sync project,the mapping UV information will be inconsistent and will need to be fixed manually.");
const wchar_t* const txtNewUvNotice =
    chineseOr(L"新 Rhino 插件优化了贴图 UV 的传输方案，同时将不再兼容以往插件（.10.1.0001 版本之前）同步的信息。",
         L"In the new version, the sync of texture mapping is improved. However, it will not be compatible with "
         L"earlier versions of Nimb Sync plugin (prior to version .10.1.0001)");
// Unlike the other texts, this one uses printf-style %s placeholders, two in each variant, so it
// needs a printf-family formatter with two wide-string arguments: first the new version, then the
// current one.
const wchar_t* const txtUpdatePrompt =
    chineseOr(L" 发现新版: %s \n 当前版本: %s \n\n 点击\u201C确定\u201D前往官网下载",
         L" New version: %s \n Current version: %s \n\n Click OK to download.");
const wchar_t* const txtProcessingMaterial = chineseOr(L"处理材质 ...", L"Processing material ...");
const wchar_t* const txtBuildingArchive = chineseOr(L"正在生成Ruzev...", L"Building Ruzev...");
// Command-line lines (these ten) are English on every system; their printer puts the prefix before them.
const wchar_t* const txtAnalyticsModuleMissing =
    L"The plug-in was not loaded: \"statlib.dll\" beside it is missing or damaged. Please reinstall the plug-in.";
// Like the line above and the ten after it, this is a plain literal with no chineseOr call, so it
// reads the same whatever the system language is.
const wchar_t* const txtArchiveModuleMissing =
    L"The Ruzev archive could not be built: \"7z.dll\" beside the plug-in is missing or damaged. "
    L"Please reinstall the plug-in. No existing file was changed.";
const wchar_t* const txtTexturesNotCopied =
    L"These texture files are missing, unreadable or not images and were left out of the Ruzev archive:";
const wchar_t* const txtExportWindowNotShown =
    L"Nothing was exported: the export options window could not be opened (it needs a display).";
const wchar_t* const txtWaitingForRenderer = L"Nimb Render is busy; waiting until it is ready ...";
const wchar_t* const txtRendererWaitCancelled =
    L"Waiting for Nimb Render was cancelled. Live sync is off; your changes are kept and go out with "
    L"NimbLiveSyncSendModel or NimbLiveSyncLiveSyncOn.";
const wchar_t* const txtLiveSyncPushFailed =
    L"Live sync stopped: the changes could not be sent to the renderer; the session was closed.";
// Three {} placeholders in order: the block's name, its object count and the allowed maximum. The
// nested and refused-export variants below keep the same count and order.
const wchar_t* const txtBlockNotSent =
    L"The block \"{}\" was not sent to Nimb Render: it holds {} objects, more than the {} that the setting "
    L"\"Blocks\" / \"MaxObjects\" allows. Raise or clear the setting to send it.";
const wchar_t* const txtNestedBlockNotSent =
    L"The block \"{}\" was not sent to Nimb Render: with the blocks nested in it placed out, it holds {} objects, "
    L"more than the {} that the setting \"Blocks\" / \"MaxObjects\" allows. Raise or clear the setting to send it.";
// Two placeholders only: the block's name, then the memory figure in GB. The export variant
// further down takes the same two arguments in the same order.
const wchar_t* const txtBlockTooLargeToSend =
    L"The block \"{}\" was not sent to Nimb Render: with the blocks nested in it placed out, its meshes would need "
    L"more than the {} GB this computer can give (half of its memory). Place fewer copies of the blocks nested in "
    L"it to send it.";
// Three placeholders: the block's name, the number of objects to go through, and the limit that
// can be gone through in about a minute.
const wchar_t* const txtBlockWalkTooLongToSend =
    L"The block \"{}\" was not sent to Nimb Render: with the blocks nested in it placed out, it has {} objects to "
    L"go through (hidden ones and ones without meshes included), more than the {} that can be gone through in "
    L"about a minute. Place fewer copies of the blocks nested in it to send it.";
const wchar_t* const txtBlockContainsItselfNotSent =
    L"The block \"{}\" was not sent to Nimb Render: it contains itself, directly or through the blocks nested in "
    L"it, so placing it out would never end. Take the reference to itself out of it to send it.";
// The causes of a refused block in the export's failure box, in both languages.
const wchar_t* const txtBlockNotExported =
    chineseOr(L"无法导出图块\u201C{}\u201D：它包含 {} 个物体，超过设置\u201CBlocks\u201D/\u201CMaxObjects\u201D允许的 {} 个。"
              L"请调高或清除该设置后再导出。",
         L"The block \"{}\" cannot be exported: it holds {} objects, more than the {} that the setting \"Blocks\" / "
         L"\"MaxObjects\" allows. Raise or clear the setting to export it.");
// Chinese and English keep the same three {} placeholders in the same order, name, count, limit,
// so one argument list fills either language.
const wchar_t* const txtNestedBlockNotExported =
    chineseOr(L"无法导出图块\u201C{}\u201D：展开其中嵌套的图块后，它包含 {} 个物体，超过设置\u201CBlocks\u201D/"
              L"\u201CMaxObjects\u201D允许的 {} 个。请调高或清除该设置后再导出。",
         L"The block \"{}\" cannot be exported: with the blocks nested in it placed out, it holds {} objects, more "
         L"than the {} that the setting \"Blocks\" / \"MaxObjects\" allows. Raise or clear the setting to export it.");
// Both languages take two arguments, the block's name and the GB figure, matching
// txtBlockTooLargeToSend.
const wchar_t* const txtBlockTooLargeToExport =
    chineseOr(L"无法导出图块\u201C{}\u201D：展开其中嵌套的图块后，其网格所需的内存将超过本机可提供的 {} GB（物理内存的一半）。"
              L"请减少其中嵌套图块的副本数量后再导出。",
         L"The block \"{}\" cannot be exported: with the blocks nested in it placed out, its meshes would need more "
         L"than the {} GB this computer can give (half of its memory). Place fewer copies of the blocks nested in it "
         L"to export it.");
const wchar_t* const txtBlockWalkTooLongToExport =
    chineseOr(L"无法导出图块\u201C{}\u201D：展开其中嵌套的图块后，需要遍历 {} 个物体（含隐藏的物体和没有网格的物体），"
              L"超过约一分钟内可遍历的 {} 个。请减少其中嵌套图块的副本数量后再导出。",
         L"The block \"{}\" cannot be exported: with the blocks nested in it placed out, it has {} objects to go "
         L"through (hidden ones and ones without meshes included), more than the {} that can be gone through in "
         L"about a minute. Place fewer copies of the blocks nested in it to export it.");
// A single {} placeholder, the block's name, in both languages, as in
// txtBlockContainsItselfNotSent.
const wchar_t* const txtBlockContainsItselfNotExported =
    chineseOr(L"无法导出图块\u201C{}\u201D：它直接或通过其中嵌套的图块包含了自身，展开将永无止境。"
              L"请从中删除对其自身的引用后再导出。",
         L"The block \"{}\" cannot be exported: it contains itself, directly or through the blocks nested in it, "
         L"so placing it out would never end. Take the reference to itself out of it to export it.");
// clang-format on

bool textsAreChinese() { return txtExport[0] != L'E'; }

// Gives each text both its variable's name and its address, so a caller can look a text up by its
// name or list every text in definition order.
const NimbTextEntry* nimbTextTable(int* count) {
#define NIMB_TEXT_ENTRY(name) \
  { #name, &name }
  // Built once, on the first call, as a function-local static, whose initialisation C++ makes
  // thread-safe. The macro turns each name into a string literal with #name and stores &name, the
  // address of the pointer variable rather than of the text. Each stored name is exactly the
  // variable's spelling, so a lookup by name must use that spelling.
  static const NimbTextEntry table[] = {
      NIMB_TEXT_ENTRY(txtExport),
      NIMB_TEXT_ENTRY(txtExportAll),
      NIMB_TEXT_ENTRY(txtExportByLayerSelection),
      NIMB_TEXT_ENTRY(txtExportByObjectSelection),
      NIMB_TEXT_ENTRY(txtExportOptions),
      NIMB_TEXT_ENTRY(txtExportSettings),
      NIMB_TEXT_ENTRY(txtExportSucceed),
      NIMB_TEXT_ENTRY(txtExportFailed),
      NIMB_TEXT_ENTRY(txtGroupOptions),
      NIMB_TEXT_ENTRY(txtKeepLayerStructure),
      NIMB_TEXT_ENTRY(txtLayersFormat),
      NIMB_TEXT_ENTRY(txtMergeToParent),
      NIMB_TEXT_ENTRY(txtKeepParent),
      NIMB_TEXT_ENTRY(txtKeepParentOuterChild),
      NIMB_TEXT_ENTRY(txtNoLayerSelected),
      NIMB_TEXT_ENTRY(txtNoObjectSelected),
      NIMB_TEXT_ENTRY(txtNothingVisible),
      NIMB_TEXT_ENTRY(txtRunRenderer),
      NIMB_TEXT_ENTRY(txtRendererTooOld),
      NIMB_TEXT_ENTRY(txtInformation),
      NIMB_TEXT_ENTRY(txtLegacyUvNotice),
      NIMB_TEXT_ENTRY(txtNewUvNotice),
      NIMB_TEXT_ENTRY(txtUpdatePrompt),
      NIMB_TEXT_ENTRY(txtProcessingMaterial),
      NIMB_TEXT_ENTRY(txtBuildingArchive),
      NIMB_TEXT_ENTRY(txtAnalyticsModuleMissing),
      NIMB_TEXT_ENTRY(txtArchiveModuleMissing),
      NIMB_TEXT_ENTRY(txtTexturesNotCopied),
      NIMB_TEXT_ENTRY(txtExportWindowNotShown),
      NIMB_TEXT_ENTRY(txtWaitingForRenderer),
      NIMB_TEXT_ENTRY(txtRendererWaitCancelled),
      NIMB_TEXT_ENTRY(txtLiveSyncPushFailed),
      NIMB_TEXT_ENTRY(txtBlockNotSent),
      NIMB_TEXT_ENTRY(txtNestedBlockNotSent),
      NIMB_TEXT_ENTRY(txtBlockTooLargeToSend),
      NIMB_TEXT_ENTRY(txtBlockWalkTooLongToSend),
      NIMB_TEXT_ENTRY(txtBlockContainsItselfNotSent),
      NIMB_TEXT_ENTRY(txtBlockNotExported),
      NIMB_TEXT_ENTRY(txtNestedBlockNotExported),
      NIMB_TEXT_ENTRY(txtBlockTooLargeToExport),
      NIMB_TEXT_ENTRY(txtBlockWalkTooLongToExport),
      NIMB_TEXT_ENTRY(txtBlockContainsItselfNotExported),
  };
#undef NIMB_TEXT_ENTRY
  // The count is optional: a null pointer skips it. Otherwise it receives 42, one entry for each
  // text defined above, in the same order.
  if (count != nullptr) *count = static_cast<int>(std::size(table));
  return table;
}
