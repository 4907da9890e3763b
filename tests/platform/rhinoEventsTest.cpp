// The Rhino stand-in's event watchers and idle watchers: who hears an event, and when not.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rhinoHost.h"
#include "rhinoHostEvents.h"
#include "rhinoSdk.h"
#include "win32Host.h"

namespace {

// The constructor registers and enables the watcher, so constructing one is enough for it to hear
// events. m_log is a reference, so the vector must outlive the recorder. onAdd runs after the name
// is logged, which lets a test act in the middle of an event.
class Recorder : public CRhinoEventWatcher {
 public:
  explicit Recorder(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) {
    Register();
    Enable(true);
  }
  void OnAddObject(CRhinoDoc&, CRhinoObject&) override {
    m_log.push_back(m_name);
    if (onAdd) onAdd();
  }
  std::function<void()> onAdd;

 private:
  std::vector<std::string>& m_log;
  std::string m_name;
};

// Construction order a, b, c is the registration order. Disabling b mutes it without moving it:
// once re-enabled it is heard in its place before c, which is now unregistered.
TEST(RhinoEvents, OnlyRegisteredEnabledWatchersHearInRegistrationOrder) {
  std::vector<std::string> log;
  CRhinoDoc doc;
  Recorder a(log, "a"), b(log, "b"), c(log, "c");
  b.Enable(false);
  doc.AddObject(std::make_unique<CRhinoMeshObject>());
  EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
  log.clear();
  c.UnRegister();
  b.Enable(true);
  doc.AddObject(std::make_unique<CRhinoMeshObject>());
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
}

// A watcher that another one unregisters or destroys during the same event is not called.
TEST(RhinoEvents, WatcherRemovedDuringAnEventIsSkipped) {
  std::vector<std::string> log;
  CRhinoDoc doc;
  Recorder first(log, "first");
  auto second = std::make_unique<Recorder>(log, "second");
  // The hook destroys second while AddObject is still calling watchers, so second must be skipped
  // rather than called through a dead object.
  first.onAdd = [&] { second.reset(); };
  doc.AddObject(std::make_unique<CRhinoMeshObject>());
  EXPECT_EQ(log, std::vector<std::string>{"first"});
}

class CountingIdle : public CRhinoIsIdle {
 public:
  CountingIdle() : CRhinoIsIdle(ON_nil_uuid) {}
  // Records how many times it was notified and the m_idle_count it was last given, so a test can
  // compare the two.
  void Notify(const CParameters& p) override {
    ++calls;
    last = p.m_idle_count;
    if (onNotify) onNotify();
  }
  int calls = 0;
  unsigned int last = 0;
  std::function<void()> onNotify;
};

// A pumpOnce with nothing posted is an idle round. The round before Enable does not call the
// watcher, and after the two enabled rounds the last count given is 2. A posted task makes the
// next round busy, and after UnRegister no round reaches the watcher.
TEST(RhinoIdle, RunsOnIdleRoundsOnlyWhileEnabled) {
  CountingIdle idle;
  idle.Register();
  win32host::pumpOnce();
  EXPECT_EQ(idle.calls, 0);  // registered but not enabled
  idle.Enable(true);
  win32host::pumpOnce();
  win32host::pumpOnce();
  EXPECT_EQ(idle.calls, 2);
  EXPECT_EQ(idle.last, 2u);
  win32host::post([] {});
  win32host::pumpOnce();  // a round with work is not idle
  EXPECT_EQ(idle.calls, 2);
  idle.UnRegister();
  win32host::pumpOnce();
  EXPECT_EQ(idle.calls, 2);
}

TEST(RhinoIdle, WatcherDestroyedByAnEarlierOneIsNotCalled) {
  CountingIdle first;
  auto second = std::make_unique<CountingIdle>();
  for (CountingIdle* w : {&first, second.get()}) {
    w->Register();
    w->Enable(true);
  }
  // The first watcher destroys the second during the same idle round. The second is never called,
  // and the watcher count falling to 1 shows that destruction also removes the registration.
  first.onNotify = [&] { second.reset(); };
  win32host::pumpOnce();
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(rhinohost::idleWatcherCount(), 1);
}

class CommandWatcher : public CRhinoEventWatcher {
 public:
  void OnBeginCommand(const CRhinoCommand&, const CRhinoCommandContext&) override { log.push_back("begin"); }
  void OnEndCommand(const CRhinoCommand&, const CRhinoCommandContext&, CRhinoCommand::result r) override {
    log.push_back("end " + std::to_string(static_cast<int>(r)));
  }
  // Logs "close" only when the document still has a nonzero runtime serial number at the moment
  // the event arrives.
  void OnCloseDocument(CRhinoDoc& doc) override { log.push_back(doc.RuntimeSerialNumber() != 0 ? "close" : "?"); }
  std::vector<std::string> log;
};

class NothingCommand : public CRhinoCommand {
 public:
  UUID CommandUUID() override { return ON_UuidFromString("0D5E3B7A-1C2F-4A6B-8E9D-3F1A2B4C6D01"); }
  const wchar_t* EnglishCommandName() override { return L"RhinoEventsTestNothing"; }
  // Returns nothing without touching the document. The test runs the command by its English name
  // right after constructing it.
  result RunCommand(const CRhinoCommandContext&) override { return nothing; }
};

TEST(RhinoEvents, CommandsAndClosingRaiseTheirEvents) {
  CommandWatcher w;
  w.Register();
  w.Enable(true);
  NothingCommand command;
  CRhinoDoc* doc = rhinohost::openEmptyDocument();
  EXPECT_EQ(rhinohost::runCommand(L"RhinoEventsTestNothing"), CRhinoCommand::nothing);
  rhinohost::closeDocument(doc);
  // "end 2" is CRhinoCommand::nothing cast to int, the value the end event passes on.
  EXPECT_EQ(w.log, (std::vector<std::string>{"begin", "end 2", "close"}));
}

TEST(RhinoEvents, EditsReportTheOldState) {
  struct Watcher : CRhinoEventWatcher {
    void OnModifyObjectAttributes(CRhinoDoc&, CRhinoObject& o, const CRhinoObjectAttributes& old) override {
      oldName = ON_String(old.m_name).Array();
      newName = ON_String(o.Attributes().m_name).Array();
    }
    void LayerTableEvent(layer_event type, const CRhinoLayerTable& table, int index, const ON_Layer* old) override {
      if (type == layer_modified) {
        // old may be null, so it is checked before being read. Only layer_modified events update
        // the two flags.
        wasVisible = old != nullptr && old->IsVisible();
        isVisible = table[index].IsVisible();
      }
    }
    std::string oldName, newName;
    bool wasVisible = false, isVisible = true;
  } w;
  w.Register();
  w.Enable(true);
  CRhinoDoc doc;
  CRhinoObject* o = doc.AddObject(std::make_unique<CRhinoMeshObject>());
  ON_3dmObjectAttributes a = o->Attributes();
  a.m_name = ON_wString(L"after");
  a.m_uuid = ON_CreateId();  // ignored: the id stays the object's
  const ON_UUID id = o->Id();
  doc.ModifyObjectAttributes(o, a);
  // A freshly added mesh object has no name, so the old attributes report an empty one.
  EXPECT_EQ(w.oldName, "");
  EXPECT_EQ(w.newName, "after");
  EXPECT_EQ(o->Id(), id);

  const int index = doc.LayerTable().AddLayer(CRhinoLayer());
  ON_Layer off = doc.LayerTable()[index];
  off.SetVisible(false);
  // The copy is hidden and written back over the layer at the same index. The watcher sees the old
  // layer as visible and the table's layer as hidden.
  doc.LayerTable().ModifyLayer(off, index);
  EXPECT_TRUE(w.wasVisible);
  EXPECT_FALSE(w.isVisible);
}

TEST(RhinoEvents, PurgedObjectLeavesTheDocument) {
  CRhinoDoc doc;
  CRhinoObject* o = doc.AddObject(std::make_unique<CRhinoMeshObject>());
  // The id is read before the purge, so the lookup afterwards does not go through o.
  const ON_UUID id = o->Id();
  EXPECT_TRUE(doc.PurgeObject(o));
  EXPECT_EQ(doc.LookupObject(id), nullptr);
  EXPECT_EQ(doc.ObjectCount(), 0);
}

}  // namespace
