// The plug-in object in this process: what it answers before and after the host loads it.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/translation.h>

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "mfcHost.h"
#include "nimbLiveSyncPlugIn.h"
#include "nimbLog.h"
#include "nimbPluginRecorder.h"
#include "rhinoHost.h"
#include "stdpaths.h"
#include "testSupport.h"
#include "textConvert.h"
#include "win32Host.h"

extern "C" const wchar_t* RhinoPlugInId();
extern "C" const char* RhinoPlugInVersion();

namespace {

CNimbLiveSyncPlugIn* findPlugIn() {
  for (CRhinoPlugIn* p : rhinohost::plugIns()) {
    if (auto* plugIn = dynamic_cast<CNimbLiveSyncPlugIn*>(p)) return plugIn;
  }
  return nullptr;
}

// Each test runs in its own process (CTest), so "before the load" is the state a host meets.
TEST(PlugIn, InstanceIsNullBeforeTheLoad) {
  ASSERT_NE(findPlugIn(), nullptr);  // built by static construction
  EXPECT_EQ(plugInInstance(), nullptr);
}

TEST(PlugIn, AnswersItsIdentity) {
  CNimbLiveSyncPlugIn* plugIn = findPlugIn();
  ASSERT_NE(plugIn, nullptr);
  EXPECT_EQ(plugIn->PlugInID(), ON_UuidFromString(RhinoPlugInId()));
  EXPECT_FALSE(ON_UuidIsNil(plugIn->PlugInID()));
  EXPECT_STREQ(plugIn->PlugInName(), L"Nimb Zari Rida for Rhino");
  EXPECT_STREQ(plugIn->PlugInVersion(), L"1.1.2.0005");
  EXPECT_EQ(plugIn->PlugInLoadTime(), CRhinoPlugIn::load_plug_in_at_startup);
  std::wstring about = plugIn->aboutText().str();
  EXPECT_EQ(about, L"Nimb Zari Rida for Rhino 1.1.2.0005 (" + ON_wString(RhinoPlugInVersion()).str() + L") \n");
}

TEST(PlugIn, LoadAndUnload) {
  nimbtest::TempDir logs;
  nimbrecorder::setLogDir(logs.path().wstring());
  win32host::setSystemDefaultLangID(0x0409);
  CNimbLiveSyncPlugIn* plugIn = findPlugIn();
  ASSERT_NE(plugIn, nullptr);
  rhinohost::clearCommandLine();

  EXPECT_EQ(plugIn->OnLoadPlugIn(), TRUE);
  EXPECT_EQ(plugInInstance(), plugIn);
  // The plug-in object lives in this program, so its folder is the program's folder. The host
  // names a module by the path it was loaded from, which may lead through a symbolic link (as on
  // Windows through a junction), while this program's own path is the resolved one: the two are
  // compared by the folders they lead to.
  const std::filesystem::path folder = std::filesystem::path(nimbtest::selfPath()).parent_path();
  EXPECT_EQ(std::filesystem::canonical(wideToUtf8(plugInFolderPath())), folder);
  EXPECT_EQ(std::filesystem::canonical(wideToUtf8(plugInRootFolderPath())), folder.parent_path().parent_path());
  EXPECT_EQ(rhinohost::commandLine(), ON_String(plugIn->aboutText()).str());
  EXPECT_TRUE(win32host::namedMutexExists(L"Nimb ZariRida for Rhino"));
  ASSERT_NE(wxTranslations::Get(), nullptr);
  EXPECT_FALSE(wxTranslations::Get()->IsLoaded("wxstd"));  // English system: no wx catalogue

  NIMB_LOG_INFO("while loaded");
  plugIn->OnUnloadPlugIn();
  std::string log = nimbtest::readFile(logs / "rhino.log");
  NIMB_LOG_ERROR("after the unload");
  EXPECT_EQ(nimbtest::readFile(logs / "rhino.log"), log);

  auto lines = nimbtest::splitLines(log);
  ASSERT_EQ(lines.size(), 3u) << log;
  EXPECT_NE(lines[0].find("> ****************** STARTUP Rhino-"), std::string::npos);
  EXPECT_NE(lines[1].find("> while loaded"), std::string::npos);
  EXPECT_NE(lines[2].find("> ****************** SHUTDOWN Rhino-"), std::string::npos);
}

// A message catalogue (gettext .mo, this machine's byte order) with its header, which names the
// character set, and one translation.
std::string moCatalogue(const std::string& original, const std::string& translation) {
  const std::pair<std::string, std::string> entries[] = {{"", "Content-Type: text/plain; charset=UTF-8\n"},
                                                         {original, translation}};  // sorted by original
  const std::uint32_t count = 2, originals = 28, translations = originals + 8 * count;
  const std::uint32_t textsStart = translations + 8 * count;
  std::vector<std::uint32_t> words = {0x950412de, 0, count, originals, translations, 0, 0};
  std::string texts;
  for (bool translated : {false, true}) {
    for (const auto& [from, to] : entries) {
      const std::string& text = translated ? to : from;
      words.push_back(static_cast<std::uint32_t>(text.size()));
      words.push_back(textsStart + static_cast<std::uint32_t>(texts.size()));
      texts += text + '\0';
    }
  }
  return std::string(reinterpret_cast<const char*>(words.data()), words.size() * sizeof(std::uint32_t)) + texts;
}

// wx's own texts: on a Chinese (PRC) system the load adds wx's catalogue "wxstd" for the user's
// languages (here French, which the plug-in folder's "locales" holds); on any other system none.
TEST(PlugIn, WxsOwnCatalogueIsAddedOnAChineseSystemOnly) {
  if (!mfchost::startApplications() || wxTheApp == nullptr) GTEST_SKIP() << "no display: wxWidgets did not start";
  // The plug-in folder is this program's own (a folder of its own, see CMakeLists.txt).
  struct Locales {
    std::filesystem::path folder = std::filesystem::path(nimbtest::selfPath()).parent_path() / "locales";
    ~Locales() { std::filesystem::remove_all(folder); }
  } locales;
  std::filesystem::create_directories(locales.folder / "fr" / "LC_MESSAGES");
  nimbtest::writeFile(locales.folder / "fr" / "LC_MESSAGES" / "wxstd.mo", moCatalogue("Cancel", "Annuler"));
  ::setenv("LANGUAGE", "fr", 1);
  nimbtest::TempDir logs;
  nimbrecorder::setLogDir(logs.path().wstring());
  CNimbLiveSyncPlugIn* plugIn = findPlugIn();
  ASSERT_NE(plugIn, nullptr);
  for (const auto& [language, loaded] : {std::pair<LANGID, bool>{0x0409, false}, {0x0804, true}, {0x0404, false}}) {
    SCOPED_TRACE(language);
    win32host::setSystemDefaultLangID(language);
    ASSERT_EQ(plugIn->OnLoadPlugIn(), TRUE);
    ASSERT_NE(wxTranslations::Get(), nullptr);
    EXPECT_EQ(wxTranslations::Get()->IsLoaded("wxstd"), loaded);
    EXPECT_EQ(wxGetTranslation("Cancel") == "Annuler", loaded);
    plugIn->OnUnloadPlugIn();
  }
  win32host::setSystemDefaultLangID(0);
  mfchost::stopApplications();
}

}  // namespace
