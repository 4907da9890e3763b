// The command objects are static: constructing them registers them with Rhino when the plug-in
// file loads. Ten of them differ only in name, id, operation and line, so one template makes
// them; each instantiation is still a class of its own.
#include "nimbLiveSyncCmd.h"

#include <fmt/format.h>

#include <string>

#include "nimbClient.h"
#include "nimbUtils.h"
#include "rhinoSdk.h"
#include "uiThread.h"

// The text goes through fmt as a format string with no arguments, so a doubled brace such as "{{"
// prints as a single brace. printWithPrefix then receives the formatted text with its line feed
// already added.
void printFormattedLine(const char* message) {
  const std::string line = fmt::format(fmt::runtime(message)) + "\n";
  printWithPrefix(line.c_str());
}

namespace {

using Operation = bool (*)(NimbClient&, const CRhinoCommandContext&);
using LinePrinter = void (*)();

// These are the three success lines. The plain one is used by most commands, Start prints the one
// with a full stop, and LiveSyncOn and LiveSyncOff print theirs through printFormattedLine.
void printSuccess() { printWithPrefix("Success\n"); }
void printStartSuccess() { printWithPrefix("Success.\n"); }
void printSuccessFormatted() { printFormattedLine("Success"); }

// Each distinct set of arguments makes a class of its own. Name and Id must be namespace-scope
// arrays with static storage, as the constexpr arrays below are, so that they can serve as
// template arguments.
template <const wchar_t* Name, const wchar_t* Id, Operation Run, LinePrinter Print>
class NimbLiveSyncCmd : public CRhinoCommand {
 public:
  NimbLiveSyncCmd() : CRhinoCommand(false, false, nullptr, false) {}
  // The id text is parsed on every call, so each call returns the same UUID for the same command.
  UUID CommandUUID() override { return ON_UuidFromString(Id); }
  const wchar_t* EnglishCommandName() override { return Name; }
  // The thread is checked before anything else runs. Print runs only when Run returns true, but
  // success is returned either way, so Rhino never sees one of these commands fail.
  result RunCommand(const CRhinoCommandContext& context) override {
    requireUiThread(UiOperation::commandRun);
    if (Run(NimbClient::instance(), context)) Print();
    return success;
  }
};

// These are the command names Rhino lists. Each name pairs with the id of the same stem below.
constexpr wchar_t kStartName[] = L"NimbLiveSyncStart";
constexpr wchar_t kStopName[] = L"NimbLiveSyncStop";
constexpr wchar_t kSendModelName[] = L"NimbLiveSyncSendModel";
constexpr wchar_t kLiveSyncOnName[] = L"NimbLiveSyncLiveSyncOn";
constexpr wchar_t kLiveSyncOffName[] = L"NimbLiveSyncLiveSyncOff";
constexpr wchar_t kViewSyncOnName[] = L"NimbLiveSyncViewSyncOn";
constexpr wchar_t kViewSyncOffName[] = L"NimbLiveSyncViewSyncOff";
constexpr wchar_t kSendScenesName[] = L"NimbLiveSyncSendScenes";
constexpr wchar_t kSendLightsName[] = L"NimbLiveSyncSendLights";
constexpr wchar_t kSettingsName[] = L"NimbLiveSyncSettings";
constexpr wchar_t kVersionName[] = L"NimbLiveSyncVersion";

// Each of the eleven ids differs from the others, and they must stay distinct for Rhino to tell
// the commands apart.
constexpr wchar_t kStartId[] = L"3f6a1c20-7b5e-4d2a-9c41-0a8e5b1d7001";
constexpr wchar_t kStopId[] = L"3f6a1c20-7b5e-4d2a-9c41-0a8e5b1d7002";
constexpr wchar_t kSendModelId[] = L"3f6a1c20-7b5e-4d2a-9c41-0a8e5b1d7003";
constexpr wchar_t kLiveSyncOnId[] = L"3f6a1c20-7b5e-4d2a-9c41-0a8e5b1d7004";
constexpr wchar_t kLiveSyncOffId[] = L"3f6a1c20-7b5e-4d2a-9c41-0a8e5b1d7005";
constexpr wchar_t kViewSyncOnId[] = L"3f6a1c20-7b5e-4d2a-9c41-0a8e5b1d7006";
constexpr wchar_t kViewSyncOffId[] = L"3f6a1c20-7b5e-4d2a-9c41-0a8e5b1d7007";
constexpr wchar_t kSendScenesId[] = L"3f6a1c20-7b5e-4d2a-9c41-0a8e5b1d7008";
constexpr wchar_t kSendLightsId[] = L"3f6a1c20-7b5e-4d2a-9c41-0a8e5b1d7009";
constexpr wchar_t kSettingsId[] = L"3f6a1c20-7b5e-4d2a-9c41-0a8e5b1d700a";
constexpr wchar_t kVersionId[] = L"3f6a1c20-7b5e-4d2a-9c41-0a8e5b1d700b";

// These adapters match the Operation signature. Only Start reads the context, to hand the document
// to the controller. Every adapter returns what its controller call returns.
bool runStart(NimbClient& c, const CRhinoCommandContext& context) { return c.start(context.Document()); }
bool runStop(NimbClient& c, const CRhinoCommandContext&) { return c.stop(); }
bool runSendModel(NimbClient& c, const CRhinoCommandContext&) { return c.sendModel(); }
bool runLiveSyncOn(NimbClient& c, const CRhinoCommandContext&) { return c.liveSyncOn(); }
bool runLiveSyncOff(NimbClient& c, const CRhinoCommandContext&) { return c.liveSyncOff(); }
bool runViewSyncOn(NimbClient& c, const CRhinoCommandContext&) { return c.viewSyncOn(); }
bool runViewSyncOff(NimbClient& c, const CRhinoCommandContext&) { return c.viewSyncOff(); }
bool runSendScenes(NimbClient& c, const CRhinoCommandContext&) { return c.sendScenes(); }
bool runSendLights(NimbClient& c, const CRhinoCommandContext&) { return c.sendLights(); }
bool runSettings(NimbClient& c, const CRhinoCommandContext&) { return c.openSettings(); }

using NimbLiveSyncCmdStart = NimbLiveSyncCmd<kStartName, kStartId, runStart, printStartSuccess>;
using NimbLiveSyncCmdStop = NimbLiveSyncCmd<kStopName, kStopId, runStop, printSuccess>;
using NimbLiveSyncCmdSendModel = NimbLiveSyncCmd<kSendModelName, kSendModelId, runSendModel, printSuccess>;
using NimbLiveSyncCmdLiveSyncOn = NimbLiveSyncCmd<kLiveSyncOnName, kLiveSyncOnId, runLiveSyncOn, printSuccessFormatted>;
using NimbLiveSyncCmdLiveSyncOff =
    NimbLiveSyncCmd<kLiveSyncOffName, kLiveSyncOffId, runLiveSyncOff, printSuccessFormatted>;
using NimbLiveSyncCmdViewSyncOn = NimbLiveSyncCmd<kViewSyncOnName, kViewSyncOnId, runViewSyncOn, printSuccess>;
using NimbLiveSyncCmdViewSyncOff = NimbLiveSyncCmd<kViewSyncOffName, kViewSyncOffId, runViewSyncOff, printSuccess>;
using NimbLiveSyncCmdSendScenes = NimbLiveSyncCmd<kSendScenesName, kSendScenesId, runSendScenes, printSuccess>;
using NimbLiveSyncCmdSendLights = NimbLiveSyncCmd<kSendLightsName, kSendLightsId, runSendLights, printSuccess>;
using NimbLiveSyncCmdSettings = NimbLiveSyncCmd<kSettingsName, kSettingsId, runSettings, printSuccess>;

// Version prints the about line itself and never a success line, but it still creates the
// controller (and with it registers the document watcher).
class NimbLiveSyncCmdVersion : public CRhinoCommand {
 public:
  // This command is written out by hand because it has no success line to print, unlike the
  // template's commands.
  NimbLiveSyncCmdVersion() : CRhinoCommand(false, false, nullptr, false) {}
  UUID CommandUUID() override { return ON_UuidFromString(kVersionId); }
  const wchar_t* EnglishCommandName() override { return kVersionName; }
  // The context goes unused because printVersion takes no document.
  result RunCommand(const CRhinoCommandContext&) override {
    requireUiThread(UiOperation::commandRun);
    NimbClient::instance().printVersion();
    return success;
  }
};

// These namespace-scope objects are constructed, in the order written, when the plug-in file
// loads, and each construction registers one command.
NimbLiveSyncCmdStart theStartCommand;
NimbLiveSyncCmdStop theStopCommand;
NimbLiveSyncCmdSendModel theSendModelCommand;
NimbLiveSyncCmdLiveSyncOn theLiveSyncOnCommand;
NimbLiveSyncCmdLiveSyncOff theLiveSyncOffCommand;
NimbLiveSyncCmdViewSyncOn theViewSyncOnCommand;
NimbLiveSyncCmdViewSyncOff theViewSyncOffCommand;
NimbLiveSyncCmdSendScenes theSendScenesCommand;
NimbLiveSyncCmdSendLights theSendLightsCommand;
NimbLiveSyncCmdSettings theSettingsCommand;
NimbLiveSyncCmdVersion theVersionCommand;

}  // namespace
