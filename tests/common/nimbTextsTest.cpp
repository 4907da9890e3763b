// The text constants are chosen once per process from the system language, so each language
// is checked in a fresh process (the dump program) started with that locale.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <string>

#include "nimbTexts.h"

namespace {

// One row per text constant in the dump: `key` is what the dump prints before "=", `english` is
// expected in every process that is not Chinese, and `chinese` in a Chinese one unless it is null.
struct Expected {
  const char* key;
  const char* english;
  const char* chinese;  // null: the English text in every language (a command-line line)
};

// Line breaks are written as the dump escapes them ("\\r", "\\n").
const Expected kTexts[] = {
    {"txtExport", "Export", "导出"},
    {"txtExportAll", "Export All", "导出全部"},
    {"txtExportByLayerSelection", "Export by layer selection", "导出所选图层"},
    {"txtExportByObjectSelection", "Export by object selection", "导出所选物体"},
    {"txtExportOptions", "Export Options", "导出选项"},
    {"txtExportSettings", "Export Settings", "导出设置"},
    {"txtExportSucceed", "Export succeed!", "导出成功\xEF\xBC\x81"},
    {"txtExportFailed", "Export failed, the file was not written. See the log for details.",
     "导出失败，文件未写入。详情请查看日志。"},
    {"txtGroupOptions", "Group Options", "分组选项"},
    {"txtKeepLayerStructure", "Keep layer Structure", "保留图层结构"},
    {"txtLayersFormat", "{} layers", "{}层"},
    {"txtMergeToParent", "Merge layer objects to parent.", "图层内物件合并至父图层。"},
    {"txtKeepParent", "Keep parent layer and objects.", "保留父图层和其内独立物件。"},
    {"txtKeepParentOuterChild", "Keep parent, outer child layer, and objects.",
     "保留父图层和最外子图层和其内独立物件。"},
    {"txtNoLayerSelected",
     "Layer manager window not visible or no layer has been selected!\\r\\nPlease open layer manager window and "
     "select layers before export.",
     "当前图层管理器不可见或未选择图层\xEF\xBC\x81\\r\\n请在导出前，打开图层管理器并选择图层!"},
    {"txtNoObjectSelected", "No objects has been selected. Please select objects and retry.",
     "当前没有物体被选中。请在选择物体后重试\xEF\xBC\x81"},
    // Both forms use the full-width colon U+FF1A.
    {"txtNothingVisible",
     "Export failed\xEF\xBC\x9A"
     "ensure at least one object is visible then retry.",
     "导出失败\xEF\xBC\x9A请确保至少有一个对象可见后重试。"},
    {"txtRunRenderer", "Run Nimb Render ...", "启动Nimb渲染器 ..."},
    {"txtRendererTooOld",
     "The current version of Nimb Render does not support current version of Rhino Sync Plugin, please upgrade to "
     "version {} and above.",
     "当前 Nimb渲染器 版本不支持 该版本的 Rhino 同步插件，请升级至 {} 及以上版本。"},
    {"txtInformation", "Information", "提示"},
    {"txtLegacyUvNotice",
     "When sync project,the mapping UV information will be inconsistent and will need to be fixed manually.",
     "同步方案后，贴图 UV 信息将会不一致，需要手动修复。"},
    {"txtNewUvNotice",
     "In the new version, the sync of texture mapping is improved. However, it will not be compatible with earlier "
     "versions of Nimb Sync plugin (prior to version .10.1.0001)",
     "新 Rhino 插件优化了贴图 UV 的传输方案，同时将不再兼容以往插件（.10.1.0001 版本之前）同步的信息。"},
    // Curved quotation marks U+201C and U+201D in the Chinese form.
    {"txtUpdatePrompt", " New version: %s \\n Current version: %s \\n\\n Click OK to download.",
     " 发现新版: %s \\n 当前版本: %s \\n\\n 点击\xE2\x80\x9C确定\xE2\x80\x9D前往官网下载"},
    {"txtProcessingMaterial", "Processing material ...", "处理材质 ..."},
    {"txtBuildingArchive", "Building Ruzev...", "正在生成Ruzev..."},
    // Command-line lines: English in every language (no Chinese form).
    {"txtAnalyticsModuleMissing",
     "The plug-in was not loaded: \"statlib.dll\" beside it is missing or damaged. Please reinstall the plug-in.",
     nullptr},
    {"txtArchiveModuleMissing",
     "The Ruzev archive could not be built: \"7z.dll\" beside the plug-in is missing or damaged. Please reinstall "
     "the plug-in. No existing file was changed.",
     nullptr},
    {"txtTexturesNotCopied",
     "These texture files are missing, unreadable or not images and were left out of the Ruzev archive:", nullptr},
    {"txtExportWindowNotShown",
     "Nothing was exported: the export options window could not be opened (it needs a display).", nullptr},
    {"txtWaitingForRenderer", "Nimb Render is busy; waiting until it is ready ...", nullptr},
    {"txtRendererWaitCancelled",
     "Waiting for Nimb Render was cancelled. Live sync is off; your changes are kept and go out with "
     "NimbLiveSyncSendModel or NimbLiveSyncLiveSyncOn.",
     nullptr},
    {"txtLiveSyncPushFailed", "Live sync stopped: the changes could not be sent to the renderer; the session was closed.",
     nullptr},
    {"txtBlockNotSent",
     "The block \"{}\" was not sent to Nimb Render: it holds {} objects, more than the {} that the setting "
     "\"Blocks\" / \"MaxObjects\" allows. Raise or clear the setting to send it.",
     nullptr},
    {"txtNestedBlockNotSent",
     "The block \"{}\" was not sent to Nimb Render: with the blocks nested in it placed out, it holds {} objects, "
     "more than the {} that the setting \"Blocks\" / \"MaxObjects\" allows. Raise or clear the setting to send it.",
     nullptr},
    {"txtBlockTooLargeToSend",
     "The block \"{}\" was not sent to Nimb Render: with the blocks nested in it placed out, its meshes would need "
     "more than the {} GB this computer can give (half of its memory). Place fewer copies of the blocks nested in "
     "it to send it.",
     nullptr},
    {"txtBlockWalkTooLongToSend",
     "The block \"{}\" was not sent to Nimb Render: with the blocks nested in it placed out, it has {} objects to "
     "go through (hidden ones and ones without meshes included), more than the {} that can be gone through in "
     "about a minute. Place fewer copies of the blocks nested in it to send it.",
     nullptr},
    {"txtBlockContainsItselfNotSent",
     "The block \"{}\" was not sent to Nimb Render: it contains itself, directly or through the blocks nested in "
     "it, so placing it out would never end. Take the reference to itself out of it to send it.",
     nullptr},
    // Curved quotation marks U+201C and U+201D around the names in the Chinese forms.
    {"txtBlockNotExported",
     "The block \"{}\" cannot be exported: it holds {} objects, more than the {} that the setting \"Blocks\" / "
     "\"MaxObjects\" allows. Raise or clear the setting to export it.",
     "无法导出图块\xE2\x80\x9C{}\xE2\x80\x9D：它包含 {} 个物体，超过设置\xE2\x80\x9C" "Blocks\xE2\x80\x9D/"
     "\xE2\x80\x9CMaxObjects\xE2\x80\x9D允许的 {} 个。请调高或清除该设置后再导出。"},
    {"txtNestedBlockNotExported",
     "The block \"{}\" cannot be exported: with the blocks nested in it placed out, it holds {} objects, more "
     "than the {} that the setting \"Blocks\" / \"MaxObjects\" allows. Raise or clear the setting to export it.",
     "无法导出图块\xE2\x80\x9C{}\xE2\x80\x9D：展开其中嵌套的图块后，它包含 {} 个物体，超过设置"
     "\xE2\x80\x9C" "Blocks\xE2\x80\x9D/\xE2\x80\x9CMaxObjects\xE2\x80\x9D允许的 {} 个。请调高或清除该设置后再导出。"},
    {"txtBlockTooLargeToExport",
     "The block \"{}\" cannot be exported: with the blocks nested in it placed out, its meshes would need more "
     "than the {} GB this computer can give (half of its memory). Place fewer copies of the blocks nested in it "
     "to export it.",
     "无法导出图块\xE2\x80\x9C{}\xE2\x80\x9D：展开其中嵌套的图块后，其网格所需的内存将超过本机可提供的 {} GB"
     "（物理内存的一半）。请减少其中嵌套图块的副本数量后再导出。"},
    {"txtBlockWalkTooLongToExport",
     "The block \"{}\" cannot be exported: with the blocks nested in it placed out, it has {} objects to go "
     "through (hidden ones and ones without meshes included), more than the {} that can be gone through in about "
     "a minute. Place fewer copies of the blocks nested in it to export it.",
     "无法导出图块\xE2\x80\x9C{}\xE2\x80\x9D：展开其中嵌套的图块后，需要遍历 {} 个物体（含隐藏的物体和没有网格的物体），"
     "超过约一分钟内可遍历的 {} 个。请减少其中嵌套图块的副本数量后再导出。"},
    {"txtBlockContainsItselfNotExported",
     "The block \"{}\" cannot be exported: it contains itself, directly or through the blocks nested in it, so "
     "placing it out would never end. Take the reference to itself out of it to export it.",
     "无法导出图块\xE2\x80\x9C{}\xE2\x80\x9D：它直接或通过其中嵌套的图块包含了自身，展开将永无止境。"
     "请从中删除对其自身的引用后再导出。"},
};

// The texts of a fresh process started in `locale`; with `languageAfterLoad` that process
// changes the system language before it reads them.
std::map<std::string, std::string> dumpTexts(const std::string& locale, const std::string& languageAfterLoad = "") {
  // Unsetting LANG and LC_MESSAGES leaves LC_ALL as the only locale source for the child process.
  // The dump path is single-quoted so the shell keeps it as one word even if it has spaces. An
  // empty `languageAfterLoad` passes no argument, so the dump does not change the system language.
  std::string command = "env -u LANG -u LC_MESSAGES LC_ALL=" + locale + " '" NIMB_TEXTS_DUMP "' " + languageAfterLoad;
  std::map<std::string, std::string> texts;
  // If the process cannot be started, the map stays empty, and the size assertion in expectTexts
  // reports the failure.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return texts;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    std::string line(buffer);
    // Only the real line end is stripped. Line breaks inside a text arrive as the two-character
    // escapes "\\r" and "\\n", so they remain in the value and match the escaped forms in kTexts.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    // The line is split at its first "=": the key is everything before it, and the rest, including
    // any later "=", is the text. Lines with no "=" are dropped. A repeated key keeps its last
    // value.
    auto eq = line.find('=');
    if (eq != std::string::npos) texts[line.substr(0, eq)] = line.substr(eq + 1);
  }
  ::pclose(pipe);
  return texts;
}

// `locale` becomes the child's LC_ALL. `chinese` says whether that process should report the
// Chinese texts and textsAreChinese=1.
struct LanguageCase {
  const char* locale;
  bool chinese;
};

// Each LanguageCase is run as its own test instance, and each instance starts its own dump
// process.
class TextsPerLanguage : public ::testing::TestWithParam<LanguageCase> {};

// Every constant (and textsAreChinese) holds the text of `chinese` or of English; a command-line
// line holds its English text in both.
void expectTexts(std::map<std::string, std::string> texts, bool chinese) {
  // The expected count is every kTexts row plus the textsAreChinese line, so a constant missing
  // from the dump or an extra one fails here. The map is a by-value copy, so the operator[]
  // lookups below cannot change the caller's data.
  ASSERT_EQ(texts.size(), std::size(kTexts) + 1);
  // The flag is checked separately from the texts, so a process can be caught reporting a language
  // that its texts do not match.
  EXPECT_EQ(texts["textsAreChinese"], chinese ? "1" : "0");
  for (const auto& e : kTexts) {
    // SCOPED_TRACE adds the key to every failure inside this loop iteration, so a wrong text names
    // its constant.
    SCOPED_TRACE(e.key);
    // The key's presence is checked first. Otherwise operator[] below would insert an empty value
    // and report a confusing text mismatch instead of a missing key.
    ASSERT_EQ(texts.count(e.key), 1u);
    // The Chinese form is expected only when the process is Chinese and the row has one. For
    // example, txtExport in zh_CN.UTF-8 expects its Chinese form, while txtBlockNotSent, whose
    // Chinese field is null, expects its English text there too.
    EXPECT_EQ(texts[e.key], chinese && e.chinese != nullptr ? e.chinese : e.english);
  }
}

// One dump process per locale: zh_CN.UTF-8 should give the Chinese set, and the other four locales
// should give the English set.
TEST_P(TextsPerLanguage, EveryConstantHoldsTheTextOfTheSystemLanguage) {
  expectTexts(dumpTexts(GetParam().locale), GetParam().chinese);
}

// Only Chinese (PRC) gets the Chinese texts; Taiwan (0x0404) and Singapore (0x1004) get English.
INSTANTIATE_TEST_SUITE_P(Locales, TextsPerLanguage,
                         ::testing::Values(LanguageCase{"zh_CN.UTF-8", true}, LanguageCase{"en_US.UTF-8", false},
                                           LanguageCase{"zh_TW.UTF-8", false}, LanguageCase{"zh_SG.UTF-8", false},
                                           LanguageCase{"C", false}),
                         [](const auto& info) {
                           // Test names may contain only letters, digits and underscores. For
                           // example, "zh_CN.UTF-8" becomes "zh_CN_UTF_8" and "C" stays "C".
                           std::string name = info.param.locale;
                           for (auto& c : name) {
                             // The cast to unsigned char keeps isalnum defined for bytes above
                             // 0x7F.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// Changing the system language while the process runs changes no text: each process below
// switches to the other language after its load, before it reads a single text.
TEST(Texts, ChoiceIsFixedAtLoad) {
  // 0x0409 (English, US) is applied after a zh_CN.UTF-8 load, and the texts must stay Chinese. The
  // next line does the reverse with 0x0804 and expects English. Only a choice made at load time
  // passes both checks.
  expectTexts(dumpTexts("zh_CN.UTF-8", "0x0409"), true);
  expectTexts(dumpTexts("en_US.UTF-8", "0x0804"), false);
}

}  // namespace
