// The host's edits change the document through the document model and raise the events Rhino
// raises for the same edit, inside the begin- and end-command events of the edit's command.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "RhRdkHeaders.h"
#include "hostEdits.h"
#include "rdkHost.h"
#include "rhinoDocFile.h"
#include "rhinoHost.h"
#include "rhinoHostView.h"
#include "rhinoSdk.h"

namespace {

// Named views of a document, counted by walking them (both deliverables).
int namedViewCount(CRhinoDoc* doc) {
  // Counts up from index 0 until NamedView gives null, so a document whose views sit at indexes 0,
  // 1 and 2 yields 3; a gap in the indexes would end the count early.
  int n = 0;
  while (doc->Properties().NamedView(n) != nullptr) ++n;
  return n;
}

// The object's wide name as a narrow string, the form every logged event text and every lookup by
// name compares.
std::string name(const CRhinoObject& o) { return ON_String(o.Name()).str(); }

// Every event as a short text, in order.
class EventLog : public CRhinoEventWatcher {
 public:
  // Registered and enabled from construction; as a fixture member it already exists while SetUp
  // loads the file, which is why SetUp discards what it has logged by then.
  EventLog() {
    Register();
    Enable(true);
  }
  // EnglishCommandName is not const, hence the const_cast on the command Rhino passes.
  void OnBeginCommand(const CRhinoCommand& c, const CRhinoCommandContext&) override {
    add("begin " + ON_String(const_cast<CRhinoCommand&>(c).EnglishCommandName()).str());
  }
  void OnEndCommand(const CRhinoCommand& c, const CRhinoCommandContext&, CRhinoCommand::result r) override {
    // Any result other than 0 gets " failed" appended, so expected lists with a bare "end X"
    // demand that the command reported 0.
    add("end " + ON_String(const_cast<CRhinoCommand&>(c).EnglishCommandName()).str() + (r == 0 ? "" : " failed"));
  }
  void OnAddObject(CRhinoDoc&, CRhinoObject& o) override { add("add " + name(o)); }
  void OnDeleteObject(CRhinoDoc&, CRhinoObject& o) override { add("delete " + name(o)); }
  void OnUnDeleteObject(CRhinoDoc&, CRhinoObject& o) override { add("undelete " + name(o)); }
  void OnReplaceObject(CRhinoDoc&, CRhinoObject& o, CRhinoObject& n) override {
    // The suffix appears only when the replacing object has a different id; no expected list
    // carries it, so every replacement checked here must keep the object's id.
    add("replace " + name(o) + (o.Id() == n.Id() ? "" : " with another id"));
  }
  void OnModifyObjectAttributes(CRhinoDoc&, CRhinoObject& o, const CRhinoObjectAttributes&) override {
    add("attributes " + name(o));
  }
  void LayerTableEvent(layer_event e, const CRhinoLayerTable& t, int i, const ON_Layer*) override {
    // The event kind is logged as its raw enum number, and the expected lists compare those
    // numbers directly.
    add("layer " + ON_String(t[i].Name()).str() + " " + std::to_string(e));
  }
  void InstanceDefinitionTableEvent(idef_event e, const CRhinoInstanceDefinitionTable& t, int i,
                                    const CRhinoInstanceDefinition*) override {
    // The definition table holds pointers, so the name comes through t[i]->.
    add("block " + ON_String(t[i]->Name()).str() + " " + std::to_string(e));
  }
  void MaterialTableEvent(material_event e, const CRhinoMaterialTable&, int) override {
    // Only the event kind is logged, not which material changed, so two materials changed alike
    // log the same text.
    add("material " + std::to_string(e));
  }
  void LightTableEvent(light_event e, const CRhinoLightTable& t, int i, const ON_Light*) override {
    // The light table's entries go through name(), which takes a CRhinoObject, so the light is
    // logged by its object name as in the add and move events.
    add("light " + name(t[i]) + " " + std::to_string(e));
  }
  void OnCloseDocument(CRhinoDoc&) override { add("close"); }

  // Hands back everything logged since the previous take and leaves the log empty, so each check
  // sees only the events of the lines run since then.
  std::vector<std::string> take() { return std::exchange(events, {}); }

 private:
  void add(const std::string& e) { events.push_back(e); }
  std::vector<std::string> events;
};

// Counts view-modified notifications; it is built partway through a test so that only the edits
// after it are counted.
class ViewLog : public CRhinoOnViewModifiedEvent {
 public:
  // Each instance registers under an id of its own.
  ViewLog() : CRhinoOnViewModifiedEvent(ON_CreateId()) {
    Register();
    Enable(true);
  }
  void Notify(const CParameters&) override { ++count; }
  int count = 0;
};

class HostEditsTest : public testing::Test {
 protected:
  // The edit commands must be registered before any line runs; the command line is cleared and the
  // load's events taken so that later message and event checks see only the test's own lines.
  void SetUp() override {
    hostedits::registerEditCommands();
    doc = rhinohost::openEmptyDocument();
    std::string error;
    ASSERT_TRUE(rhinodocfile::load(NIMB_EXAMPLES_DIR "/house.json", *doc, error)) << error;
    rhinohost::clearCommandLine();
    events.take();
  }
  void TearDown() override {
    // A test that ran Close leaves no active document, and then there is nothing left to release
    // or close.
    if (RhinoApp().ActiveDoc() == doc) {
      rdkhost::releaseDocument(*doc);
      rhinohost::closeDocument(doc);
    }
  }
  // Deleted objects stay in the table, such as the floor a move replaced, so the IsDeleted check
  // is what makes a lookup after an edit find the live object; null when no live object has the
  // name.
  CRhinoObject* object(const char* wanted) {
    for (int i = 0; i < doc->ObjectCount(); ++i) {
      CRhinoObject* o = doc->ObjectAt(i);
      if (name(*o) == wanted && !o->IsDeleted()) return o;
    }
    return nullptr;
  }
  // Expects the named object to exist and to have a render mesh; comparing this vertex before and
  // after an edit gives the edit's translation.
  ON_3dPoint firstVertex(const char* wanted) {
    ON_SimpleArray<const ON_Mesh*> meshes;
    object(wanted)->GetMeshes(ON::mesh_type::render_mesh, meshes);
    return ON_3dPoint(meshes[0]->m_V[0]);
  }

  EventLog events;
  CRhinoDoc* doc = nullptr;
};

using Events = std::vector<std::string>;

// The lines build on each other in order: Undelete needs the preceding Delete, SetLayer and
// SetMaterial need the chair that AddBox made, the light lines need l1, and Close must come last.
TEST_F(HostEditsTest, EachEditRaisesRhinosEventsInsideItsCommand) {
  // Two render materials nothing uses yet; those the document file assigns have their plain
  // materials from the start.
  for (const wchar_t* unused : {L"Chalk", L"Slate"}) {
    // Each gets a new instance id and a name, but nothing uses it, so its first SetMaterial or
    // MaterialColor is what makes its plain material and raises "material 0".
    auto material = std::make_unique<CRhRdkBasicMaterial>();
    material->SetInstanceId(ON_CreateId());
    material->SetInstanceName(unused);
    CRhRdkDocument::Get(*doc).AddMaterial(std::move(material));
  }
  const struct {
    const char* line;
    Events expected;
  } cases[] = {
      {"Move floor 1 2 3", {"begin Move", "replace floor", "delete floor", "add floor", "end Move"}},
      {"Rotate \"south wall\" 90 1 1 0", {"begin Rotate", "replace south wall", "delete south wall",
                                          "add south wall", "end Rotate"}},
      {"Scale roof 2", {"begin Scale", "replace roof", "delete roof", "add roof", "end Scale"}},
      {"Delete table", {"begin Delete", "delete table", "end Delete"}},
      {"Undelete table", {"begin Undelete", "undelete table", "end Undelete"}},
      {"AddBox chair Furniture 0 0 0 1 1 1", {"begin AddBox", "add chair", "end AddBox"}},
      {"SetLayer chair Interior", {"begin SetLayer", "attributes chair", "end SetLayer"}},
      // The first use of a render material makes the plain material that stands for it.
      {"SetMaterial chair Chalk", {"begin SetMaterial", "material 0", "attributes chair", "end SetMaterial"}},
      {"SetMaterial chair Oak", {"begin SetMaterial", "attributes chair", "end SetMaterial"}},
      {"HideLayer Interior", {"begin HideLayer", "layer Interior 3", "layer Furniture 3", "end HideLayer"}},
      {"ShowLayer Interior", {"begin ShowLayer", "layer Interior 3", "layer Furniture 3", "end ShowLayer"}},
      // The block editor's way: new objects for the definition, the old ones deleted.
      {"BlockMove Window pane 0 0 1", {"begin BlockMove", "add frame", "add pane", "add hidden sticker",
                                       "delete frame", "delete pane", "delete hidden sticker", "block Window 3",
                                       "end BlockMove"}},
      {"BlockDelete Window frame", {"begin BlockDelete", "add pane", "add hidden sticker", "delete frame",
                                    "delete pane", "delete hidden sticker", "block Window 3", "end BlockDelete"}},
      {"MaterialColor Oak 10 20 30", {"begin MaterialColor", "material 3", "end MaterialColor"}},
      {"MaterialColor Brick 1 2 3", {"begin MaterialColor", "material 3", "end MaterialColor"}},
      {"MaterialColor Slate 1 2 3", {"begin MaterialColor", "material 0", "material 3", "end MaterialColor"}},
      {"AddLight l1 point 0 0 3", {"begin AddLight", "add l1", "light l1 0", "end AddLight"}},
      {"ChangeLight l1 spot 0 0 4 0 0 -1", {"begin ChangeLight", "light l1 3", "end ChangeLight"}},
      {"Move l1 1 0 0", {"begin Move", "replace l1", "delete l1", "add l1", "light l1 3", "end Move"}},
      {"DeleteLight l1", {"begin DeleteLight", "light l1 1", "end DeleteLight"}},
      {"AddNamedView Corner", {"begin AddNamedView", "end AddNamedView"}},
      {"Idle 5", {}},
      {"Close", {"close"}},
  };
  for (const auto& c : cases) {
    // On a line that is not Done, the command line's text is printed to show why.
    EXPECT_EQ(hostedits::runLine(c.line), hostedits::LineResult::Done) << c.line << "\n" << rhinohost::commandLine();
    // The events must match exactly, in order and in number, with nothing extra between them.
    EXPECT_EQ(events.take(), c.expected) << c.line;
  }
  // Close left no active document, which is also why TearDown skips its cleanup here.
  EXPECT_EQ(RhinoApp().ActiveDoc(), nullptr);
}

TEST_F(HostEditsTest, EditsChangeTheDocumentThroughItsModel) {
  const ON_UUID floorId = object("floor")->Id();
  // Kept to check afterwards that the old object is still readable but marked deleted.
  const CRhinoObject* before = object("floor");
  const ON_3dPoint v = firstVertex("floor");
  const int count = doc->ObjectCount();
  ASSERT_EQ(hostedits::runLine("Move floor 1 2 3"), hostedits::LineResult::Done);
  // The moved floor replaced the old one under the same id; the old object stays valid, deleted.
  EXPECT_EQ(doc->LookupObject(floorId), object("floor"));
  EXPECT_NE(object("floor"), before);
  EXPECT_TRUE(before->IsDeleted());
  EXPECT_EQ(doc->ObjectCount(), count);
  // Moving by 1 2 3 shifts every vertex, so a first vertex at (0,0,0) ends at (1,2,3) and the
  // difference is exactly (1,2,3).
  EXPECT_EQ(firstVertex("floor") - v, ON_3dVector(1, 2, 3));

  ASSERT_EQ(hostedits::runLine("SetMaterial floor Oak"), hostedits::LineResult::Done);
  ASSERT_EQ(hostedits::runLine("MaterialColor Oak 255 0 51"), hostedits::LineResult::Done);
  // A default component index and the nil id ask for the render material of the whole object.
  const CRhRdkMaterial* oak = object("floor")->ObjectRdkMaterial(ON_COMPONENT_INDEX(), ON_nil_uuid);
  ASSERT_NE(oak, nullptr);
  EXPECT_EQ(ON_String(oak->InstanceName()).str(), "Oak");
  // The host-facing plain form of Oak must carry the colour MaterialColor set.
  const ON_Color diffuse = oak->PlainFormForHost().m_diffuse;
  EXPECT_EQ(std::vector<int>({diffuse.Red(), diffuse.Green(), diffuse.Blue()}), std::vector<int>({255, 0, 51}));
  // The plain material that stands for Oak is the one the floor names, with the new colour.
  const CRhinoMaterial& plain = doc->MaterialTable()[object("floor")->Attributes().m_material_index];
  EXPECT_EQ(plain.RdkMaterialInstanceId(), oak->InstanceId());
  EXPECT_EQ(plain.m_diffuse.Red(), 255);

  ASSERT_EQ(hostedits::runLine("BlockDelete Window frame"), hostedits::LineResult::Done);
  const auto& blocks = doc->InstanceDefinitionTable();
  // Index 0 is taken to be the Window definition of house.json.
  const CRhinoInstanceDefinition* window = blocks[0];
  for (int i = 0; i < window->ObjectCount(); ++i) EXPECT_NE(ON_String(window->Object(i)->Name()).str(), "frame");

  ASSERT_EQ(hostedits::runLine("HideLayer Interior"), hostedits::LineResult::Done);
  // Index 5 is Furniture, the sublayer of Interior whose events HideLayer Interior raises.
  const CRhinoLayer& furniture = doc->LayerTable()[5];
  // Its own switch stays on; only its visibility in the model follows the hidden parent.
  EXPECT_TRUE(furniture.IsVisible());
  EXPECT_FALSE(furniture.ModelIsVisible()) << "a child of a hidden layer is hidden in the model";

  // Created here so that only the Camera line's change is counted, not anything from the earlier
  // edits.
  ViewLog views;
  // The first three numbers become the camera location checked below.
  ASSERT_EQ(hostedits::runLine("Camera 10 -20 5 0 0 0 30"), hostedits::LineResult::Done);
  EXPECT_EQ(views.count, 1);
  const ON_Viewport& camera = rhinohost::activeView(doc)->ActiveViewport().VP();
  EXPECT_EQ(camera.CameraLocation(), ON_3dPoint(10, -20, 5));
  ASSERT_EQ(hostedits::runLine("AddNamedView Corner"), hostedits::LineResult::Done);
  // Counted after the add, so the new view sits last, at views0 - 1.
  const int views0 = namedViewCount(doc);
  EXPECT_EQ(doc->Properties().NamedView(views0 - 1)->m_vp.CameraLocation(), ON_3dPoint(10, -20, 5));
  ASSERT_EQ(hostedits::runLine("DeleteNamedView Corner"), hostedits::LineResult::Done);
  // Deleting by name removes exactly one view.
  EXPECT_EQ(namedViewCount(doc), views0 - 1);
}

// A layer is shown in the model only while every layer above it is on: switched on below a layer
// that is off it stays hidden in the model, as its sublayers do while their own switch is off.
TEST_F(HostEditsTest, ALayerBelowALayerThatIsOffStaysHiddenInTheModel) {
  const CRhinoLayerTable& layers = doc->LayerTable();
  // The fixture file puts Interior at index 4, Furniture at 5 and Trees at 7.
  const CRhinoLayer& interior = layers[4];
  const CRhinoLayer& furniture = layers[5];
  const CRhinoLayer& trees = layers[7];  // below "Site", which is off in the file
  ASSERT_EQ(hostedits::runLine("ShowLayer Trees"), hostedits::LineResult::Done);
  EXPECT_TRUE(trees.IsVisible());
  EXPECT_FALSE(trees.ModelIsVisible());
  ASSERT_EQ(hostedits::runLine("HideLayer Interior"), hostedits::LineResult::Done);
  // Furniture's own switch goes on while Interior is off, so the model still hides it.
  ASSERT_EQ(hostedits::runLine("ShowLayer Furniture"), hostedits::LineResult::Done);
  EXPECT_FALSE(furniture.ModelIsVisible());
  ASSERT_EQ(hostedits::runLine("HideLayer Furniture"), hostedits::LineResult::Done);
  // Interior comes back on while Furniture's own switch is off: the parent is shown in the model
  // and the child is not.
  ASSERT_EQ(hostedits::runLine("ShowLayer Interior"), hostedits::LineResult::Done);
  EXPECT_TRUE(interior.ModelIsVisible());
  EXPECT_FALSE(furniture.ModelIsVisible()) << "its own switch is off";
  ASSERT_EQ(hostedits::runLine("ShowLayer Furniture"), hostedits::LineResult::Done);
  EXPECT_TRUE(furniture.ModelIsVisible());
}

// Shared by every refused AtPump case, each of which must print this usage text.
const char* const kAtPumpUsage = "AtPump: give the pump (1 to 1000000) and the line to run in it";

TEST_F(HostEditsTest, EditsThatCannotBeMadeSayWhyAndChangeNothing) {
  const struct {
    const char* line;
    hostedits::LineResult result;
    const char* message;
  } cases[] = {
      {"Move nothing 1 1 1", hostedits::LineResult::Failed, "Move: no object named nothing"},
      {"Move floor 1 x 1", hostedits::LineResult::Failed, "Move: not a number: x"},
      {"Move floor 1 1", hostedits::LineResult::Failed, "Move: wrong number of arguments"},
      {"Scale floor 0", hostedits::LineResult::Failed, "Scale: a scale of 0 flattens the object"},
      {"Undelete floor", hostedits::LineResult::Failed, "Undelete: no deleted object named floor"},
      {"SetLayer floor Attic", hostedits::LineResult::Failed, "SetLayer: no layer named Attic"},
      {"MaterialColor Oak 300 0 0", hostedits::LineResult::Failed, "a whole number 0..255"},
      {"MaterialTexture Oak diffuse /no/such.png", hostedits::LineResult::Failed, "no texture file"},
      {"AddMesh bad Default {\"vertices\":[[0,0,0]],\"faces\":[[0,1,2]]}", hostedits::LineResult::Failed,
       "AddMesh: not a mesh"},
      {"AddLight l2 torch 0 0 0", hostedits::LineResult::Failed, "light style is"},
      {"Idle -1", hostedits::LineResult::Failed, "Idle: give the time"},
      {"NoSuchCommand", hostedits::LineResult::Unknown, ""},
      // An AtPump line is refused whole: nothing of it waits for a pump.
      {"AtPump 0 Move floor 1 1 1", hostedits::LineResult::Failed, kAtPumpUsage},
      {"AtPump 2.5 Move floor 1 1 1", hostedits::LineResult::Failed, kAtPumpUsage},
      {"AtPump soon Move floor 1 1 1", hostedits::LineResult::Failed, kAtPumpUsage},
      {"AtPump 1000001 Move floor 1 1 1", hostedits::LineResult::Failed, kAtPumpUsage},
      {"AtPump 99999999999 Move floor 1 1 1", hostedits::LineResult::Failed, kAtPumpUsage},
      {"AtPump 2", hostedits::LineResult::Failed, kAtPumpUsage},
      // The loop's own work cannot come inside a pump, which is part of a command that runs.
      {"AtPump 1 Idle 5", hostedits::LineResult::Failed, "AtPump: Idle cannot arrive inside a pump"},
      {"AtPump 1 Close", hostedits::LineResult::Failed, "AtPump: Close cannot arrive inside a pump"},
      {"AtPump 1 exit", hostedits::LineResult::Failed, "AtPump: exit cannot arrive inside a pump"},
      {"AtPump 1 AtPump 1 Move floor 1 1 1", hostedits::LineResult::Failed,
       "AtPump: AtPump cannot arrive inside a pump"},
  };
  const int count = doc->ObjectCount();
  for (const auto& c : cases) {
    // Cleared before each line, so the message searched for must come from that line alone.
    rhinohost::clearCommandLine();
    EXPECT_EQ(hostedits::runLine(c.line), c.result) << c.line;
    // The message is a substring search; the empty text of the Unknown case matches any output.
    EXPECT_NE(rhinohost::commandLine().find(c.message), std::string::npos) << c.line << ": " << rhinohost::commandLine();
  }
  // Three pumps would run anything queued for pump 1 or 2, so a count of 0 from finishPumpLines
  // shows no refused AtPump line was kept for later.
  for (int pump = 0; pump < 3; ++pump) RhinoApp().PumpMessage();
  EXPECT_EQ(hostedits::finishPumpLines(), 0) << rhinohost::commandLine();
  EXPECT_EQ(doc->ObjectCount(), count);
  // A refused command may still raise its begin and end events, but any add, delete, replace,
  // attribute, layer, block, material or light event would mean the document changed.
  for (const auto& e : events.take()) {
    EXPECT_TRUE(e.rfind("begin ", 0) == 0 || e.rfind("end ", 0) == 0) << "an event of an edit not made: " << e;
  }
}

// "AtPump K LINE" runs nothing when it is given: LINE arrives inside the K-th message pump from then
// (not in the loop's own rounds), lines due in one pump in the order they were given, with the
// events of their commands inside that pump.
TEST_F(HostEditsTest, AnAtPumpLineRunsInsideThePumpItNames) {
  const ON_3dPoint v = firstVertex("floor");
  // Given out of pump order: pump 1 runs HideLayer, and pump 2 runs Move before Delete, the order
  // in which they were given.
  for (const char* line : {"AtPump 2 Move floor 1 2 3", "AtPump 1 HideLayer Interior", "AtPump 2 Delete table"}) {
    ASSERT_EQ(hostedits::runLine(line), hostedits::LineResult::Done) << line << "\n" << rhinohost::commandLine();
  }
  // The idle loop's rounds do not count as pumps, so nothing queued may run during them.
  ASSERT_EQ(hostedits::runLine("Idle 20"), hostedits::LineResult::Done);
  EXPECT_EQ(events.take(), Events()) << "the loop's rounds are no pumps";
  EXPECT_EQ(firstVertex("floor"), v);

  RhinoApp().PumpMessage();
  EXPECT_EQ(events.take(), Events({"begin HideLayer", "layer Interior 3", "layer Furniture 3", "end HideLayer"}));
  EXPECT_EQ(firstVertex("floor"), v);
  // The second pump runs both lines due at pump 2, each inside its own begin and end events.
  RhinoApp().PumpMessage();
  EXPECT_EQ(events.take(), Events({"begin Move", "replace floor", "delete floor", "add floor", "end Move",
                                   "begin Delete", "delete table", "end Delete"}));
  EXPECT_EQ(firstVertex("floor") - v, ON_3dVector(1, 2, 3));
  EXPECT_EQ(object("table"), nullptr);
  // A third pump finds nothing left, and finishPumpLines then has nothing pending or failed to
  // report.
  RhinoApp().PumpMessage();
  EXPECT_EQ(events.take(), Events());
  EXPECT_EQ(hostedits::finishPumpLines(), 0) << rhinohost::commandLine();
}

// A line that fails in its pump, and one whose pump never came, are each a failed line of the run;
// the second is named on the command line when the lines end, and then forgotten.
TEST_F(HostEditsTest, AtPumpLinesThatFailOrNeverRunAreCountedWhenTheLinesEnd) {
  // The pump count before any line is given; the never-came message is worded relative to it.
  const int now = rhinohost::pumpCount();
  // Two lines fall due at the next pump and fail there; the third would need a pump three ahead.
  for (const char* line : {"AtPump 1 Move chair 1 1 1", "AtPump 1 NoSuchCommand", "AtPump 3 Delete table"}) {
    ASSERT_EQ(hostedits::runLine(line), hostedits::LineResult::Done) << line << "\n" << rhinohost::commandLine();
  }
  RhinoApp().PumpMessage();
  EXPECT_NE(rhinohost::commandLine().find("Move: no object named chair"), std::string::npos)
      << rhinohost::commandLine();
  EXPECT_NE(rhinohost::commandLine().find("AtPump: unknown command: NoSuchCommand"), std::string::npos)
      << rhinohost::commandLine();
  rhinohost::clearCommandLine();
  // Two lines that failed in their pump plus one whose pump never came make 3.
  EXPECT_EQ(hostedits::finishPumpLines(), 3);
  // With now at 0 the text reads "pump 3 never came (1 came)": only the single PumpMessage above
  // has come.
  const std::string never = "AtPump: pump " + std::to_string(now + 3) + " never came (" + std::to_string(now + 1) +
                            " came), so this did not run: Delete table";
  EXPECT_NE(rhinohost::commandLine().find(never), std::string::npos) << rhinohost::commandLine();
  // After being reported, the Delete is forgotten, so even once pump now + 3 has passed the table
  // is still there.
  for (int pump = 0; pump < 3; ++pump) RhinoApp().PumpMessage();
  EXPECT_NE(object("table"), nullptr) << "a line reported as not run never runs later";
  // The first finishPumpLines call cleared the lines it counted, so a second call reports 0.
  EXPECT_EQ(hostedits::finishPumpLines(), 0);
}

// A command of the test's own that reports what it is given (or lets an exception escape).
class ReportingCommand : public CRhinoCommand {
 public:
  // A new id for each instance.
  UUID CommandUUID() override { return m_id; }
  const wchar_t* EnglishCommandName() override { return L"TestReport"; }
  // Throws when asked to, to show that an escaping exception fails the line instead of ending the
  // run.
  result RunCommand(const CRhinoCommandContext&) override {
    if (throws) throw std::runtime_error("escaped");
    return answer;
  }
  // Set by the test before each line; runLine reaches this command by its English name TestReport.
  result answer = success;
  bool throws = false;

 private:
  ON_UUID m_id = ON_CreateId();
};

// The line's result, and so the run's exit code, follows what a command reports to the host:
// a command that printed its own message but reported success is done.
TEST_F(HostEditsTest, ACommandThatReportsFailureFailsItsLine) {
  ReportingCommand command;
  const struct {
    CRhinoCommand::result answer;
    bool throws;
    hostedits::LineResult expected;
  } cases[] = {
      {CRhinoCommand::success, false, hostedits::LineResult::Done},
      {CRhinoCommand::nothing, false, hostedits::LineResult::Done},
      {CRhinoCommand::failure, false, hostedits::LineResult::Failed},
      {CRhinoCommand::cancel, false, hostedits::LineResult::Failed},
      {CRhinoCommand::success, true, hostedits::LineResult::Failed},
  };
  // Success and nothing make the line Done, failure and cancel make it Failed, and a throw makes
  // it Failed even with success as the answer.
  for (const auto& c : cases) {
    command.answer = c.answer;
    command.throws = c.throws;
    // The result enum prints as its number when a case fails.
    EXPECT_EQ(hostedits::runLine("TestReport"), c.expected) << c.answer << (c.throws ? " (throws)" : "");
  }
}

TEST(HostEditLines, WordsSplitAtBlanksKeepQuotesAndJsonTails) {
  // Runs of blanks separate words and leading or trailing blanks give none; the double quotes hold
  // the inner space together and are dropped from the word.
  EXPECT_EQ(hostedits::splitWords("  Move \"south wall\"  1 2 3 "), Events({"Move", "south wall", "1", "2", "3"}));
  // A word starting with a brace takes the rest of the line, spaces included, with only the
  // trailing blanks dropped.
  EXPECT_EQ(hostedits::splitWords("AddMesh m Default {\"faces\": [[0, 1, 2]]}  "),
            Events({"AddMesh", "m", "Default", "{\"faces\": [[0, 1, 2]]}"}));
  // An empty line yields no words at all.
  EXPECT_EQ(hostedits::splitWords(""), Events());
}

}  // namespace
