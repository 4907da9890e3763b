// The block instance manager: prototypes and duplicates, standalone references, incremental
// changes between pushes, and failures that must not lose references.
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>

#include "blockInstanceManager.h"
#include "mfcHost.h"
#include "nimbUtils.h"
#include "rendererAxes.h"
#include "rhinoHost.h"
#include "rhinoHostView.h"
#include "syncFixture.h"
#include "win32Host.h"

namespace {

ON_Xform translation(double x) { return ON_Xform::TranslationTransformation(x, 2 * x, 0); }
ON_Xform rotation(double degrees, double x = 0) {
  return ON_Xform::TranslationTransformation(x, 0, 0) *
         ON_Xform::RotationTransformation(degrees * M_PI / 180.0, ON_3dVector(0, 0, 1), ON_3dPoint(0, 0, 0));
}
// Rotated and stretched along one axis: an orthogonal frame, neither axis-aligned nor a similarity.
ON_Xform stretched(double degrees) { return rotation(degrees) * ON_Xform::DiagonalTransformation(1, 3, 1); }
ON_Xform projective() {
  ON_Xform x;
  x.m_xform[3][0] = 0.25;
  return x;
}

// What a refusal line of each kind says, whatever its figures.
const char* refusalMark(BlockRefusal refusal) {
  switch (refusal) {
    case BlockRefusal::kEndless:
      return "it contains itself";
    case BlockRefusal::kMemory:
      return "its meshes would need more than the";
    case BlockRefusal::kVisits:
      return "objects to go through";
    case BlockRefusal::kObjectSetting:
      return "that the setting \"Blocks\" / \"MaxObjects\" allows";
    case BlockRefusal::kNone:
      break;
  }
  return "(not refused)";
}

// The command line since it was last cleared holds one refusal line for each block named, of the
// kind given, and nothing else.
void expectTold(const std::map<std::string, BlockRefusal>& expected) {
  std::map<std::string, std::vector<std::string>> told;
  std::istringstream lines(rhinohost::commandLine());
  for (std::string line; std::getline(lines, line);) {
    const std::string mark = "The block \"";
    const std::size_t at = line.find(mark);
    ASSERT_NE(at, std::string::npos) << line;
    const std::size_t from = at + mark.size();
    told[line.substr(from, line.find('"', from) - from)].push_back(line);
  }
  std::set<std::string> toldNames;
  for (const auto& [name, blockLines] : told) toldNames.insert(name);
  std::set<std::string> expectedNames;
  for (const auto& [name, refusal] : expected) expectedNames.insert(name);
  EXPECT_EQ(toldNames, expectedNames) << rhinohost::commandLine();
  for (const auto& [name, refusal] : expected) {
    const std::vector<std::string>& blockLines = told[name];
    ASSERT_EQ(blockLines.size(), 1u) << name;
    EXPECT_NE(blockLines[0].find(refusalMark(refusal)), std::string::npos) << blockLines[0];
  }
}

class BlockManagerTest : public SyncFixture {
 protected:
  void SetUp() override {
    SyncFixture::SetUp();
    manager = std::make_unique<BlockInstanceManager>(builder.get(), &progress, doc.get(), session);
    material = addMaterial(L"Wood");
  }
  void TearDown() override {
    win32host::setTotalPhysicalMemory(0);
    mfchost::setProfileString(L"Blocks", L"MaxObjects", L"");
    SyncFixture::TearDown();
  }

  // What the next flush reads as its bound: the machine's memory (twice the bytes a block's meshes
  // may take) and the user's setting (0: unset).
  static void setBound(std::uint64_t meshBytes, std::uint64_t objects = 0) {
    win32host::setTotalPhysicalMemory(meshBytes > UINT64_MAX / 2 ? UINT64_MAX : 2 * meshBytes);
    mfchost::setProfileString(L"Blocks", L"MaxObjects", objects != 0 ? std::to_wstring(objects) : L"");
  }
  // Room for anything but the user's object limit.
  static void setObjectLimit(std::uint64_t objects) { setBound(UINT64_MAX, objects); }

  // A definition of one triangle; with `ownMaterial` every mesh carries its own material.
  const CRhinoInstanceDefinition* definition(bool ownMaterial = true) {
    return addDefinition({addMesh(defaultLayer, -1, ownMaterial ? material : nullptr)});
  }

  // The flush's block half: the graph, then finalize. Answers the number of tasks.
  std::size_t flush() {
    tf::Taskflow graph;
    manager->buildTasks(graph);
    const std::size_t tasks = graph.num_tasks();
    run(graph);
    manager->finalize();
    return tasks;
  }

  std::vector<std::string> textsOf(const std::string& call, std::size_t index = 0) const {
    std::vector<std::string> out;
    for (const auto& c : callsNamed(call)) out.push_back(c.texts.at(index));
    return out;
  }

  std::set<std::string> deletedNames() const {
    const std::vector<std::string> names = textsOf("MaxDeleteNode");
    return {names.begin(), names.end()};
  }

  std::map<std::string, nimbrecorder::NodeRecord> nodesByName() const {
    std::map<std::string, nimbrecorder::NodeRecord> out;
    for (auto& n : nimbrecorder::nodes(session)) out[n.name] = n;
    return out;
  }

  // The reference that leads a group: the first in the order of the id bytes.
  static const CRhinoInstanceObject* firstById(const std::vector<CRhinoInstanceObject*>& refs) {
    const CRhinoInstanceObject* first = refs.front();
    for (auto* r : refs) {
      if (NimbUuidLess()(r->Id(), first->Id())) first = r;
    }
    return first;
  }

  // `levels` definitions, each but the innermost (one triangle) holding `perLevel` references to
  // the one below; answers the outermost.
  const CRhinoInstanceDefinition* nestedDefinition(int levels, int perLevel) {
    const CRhinoInstanceDefinition* below = definition();
    for (int level = 1; level < levels; ++level) {
      std::vector<CRhinoObject*> references;
      for (int k = 0; k < perLevel; ++k) references.push_back(addReference(below, translation(k), true));
      below = addDefinition(references);
    }
    return below;
  }

  // A block that contains itself: a mesh and a reference to a block that holds one back to it.
  CRhinoInstanceDefinition* loopingDefinition(const wchar_t* name) {
    CRhinoInstanceObject* back = addReference(definition(), translation(1), true);
    auto* loop = const_cast<CRhinoInstanceDefinition*>(
        addDefinition({addMesh(defaultLayer), addReference(addDefinition({back}), translation(2), true)}));
    loop->SetName(name);
    back->SetInstanceDefinitionId(loop->Id());
    return loop;
  }

  // A mesh beside 26 levels of two references over a curve: 2^26 curves, nothing of them to send,
  // kLongWalkVisits to go through.
  static constexpr std::uint64_t kLongWalkVisits = 2 + (std::uint64_t{1} << 27) + (std::uint64_t{1} << 26) - 2;
  CRhinoInstanceDefinition* longWalkDefinition(const wchar_t* name) {
    auto curve = std::make_unique<CRhinoCurveObject>();
    curve->AttributesForEditing().m_layer_index = defaultLayer;
    const CRhinoInstanceDefinition* below = addDefinition({doc->AddObject(std::move(curve))});
    for (int level = 1; level < 27; ++level) {
      below = addDefinition({addReference(below, translation(1), true), addReference(below, translation(2), true)});
    }
    auto* walk = const_cast<CRhinoInstanceDefinition*>(
        addDefinition({addMesh(defaultLayer), addReference(below, translation(3), true)}));
    walk->SetName(name);
    return walk;
  }

  // A surface whose two triangles are made on demand: it has no meshes until a walk asks.
  CRhinoObject* addSurface() {
    auto object = std::make_unique<CRhinoBrepObject>();
    object->AttributesForEditing().m_layer_index = defaultLayer;
    object->SetCreatableMeshes(ON::mesh_type::render_mesh, {triangle(), triangle(2)});
    return doc->AddObject(std::move(object));
  }

  BlockWalkSize walkSize(const CRhinoInstanceDefinition& definition) {
    BlockWalkSizer sizer(doc.get(), ON::mesh_type::render_mesh, nimbvisit::syncDefinitionMemberVisible);
    return sizer.sizeOf(definition);
  }

  std::unique_ptr<BlockInstanceManager> manager;
  const CRhRdkMaterial* material = nullptr;
};

TEST_F(BlockManagerTest, TranslatedReferencesShareOnePrototypeAndAreDuplicated) {
  const CRhinoInstanceDefinition* def = definition();
  std::vector<CRhinoInstanceObject*> refs;
  for (int i = 0; i < 10; ++i) {
    refs.push_back(addReference(def, translation(i + 1)));
    manager->addInstance(*refs.back());
  }
  EXPECT_EQ(flush(), 1u);

  const std::string defName = formatUuid(def->Id());
  auto nodes = nimbrecorder::nodes(session);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].name, defName);
  EXPECT_FALSE(nodes[0].flag);
  // Baked with the leader's transform (metres: x 100).
  const ON_Xform lead = firstById(refs)->InstanceXform();
  ASSERT_EQ(nodes[0].meshes.size(), 1u);
  EXPECT_FLOAT_EQ(nodes[0].meshes[0].positions[0], static_cast<float>(lead[0][3] * 100));
  EXPECT_FLOAT_EQ(nodes[0].meshes[0].positions[1], static_cast<float>(lead[1][3] * 100));

  auto duplicates = callsNamed("MaxDuplicateNode");
  ASSERT_EQ(duplicates.size(), 10u);
  EXPECT_EQ(textsOf("MaxDeleteNode").size(), 10u);
  for (const auto& call : duplicates) {
    EXPECT_EQ(call.texts[0], defName);
    const CRhinoInstanceObject* ref = nullptr;
    for (auto* r : refs) {
      if (formatUuid(r->Id()) == call.texts[1]) ref = r;
    }
    ASSERT_NE(ref, nullptr) << call.texts[1];
    const RendererMatrix expected = xformToColumnMajor(ref->InstanceXform() * lead.Inverse(), 100.0f);
    ASSERT_EQ(call.floats.size(), 16u);
    for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(call.floats[k], expected[k]) << k;
    if (ref == firstById(refs)) {
      EXPECT_EQ(expected, xformToColumnMajor(ON_Xform::IdentityTransformation, 100.0f));
    }
  }
  // Each delete comes before its reference's duplicate.
  std::map<std::string, int> order;
  int i = 0;
  for (const auto& c : nimbrecorder::calls(session)) {
    if (c.name == "MaxDeleteNode") order[c.texts[0]] = i;
    if (c.name == "MaxDuplicateNode") {
      EXPECT_LT(order.at(c.texts[1]), i);
    }
    ++i;
  }
  EXPECT_EQ(progress.steps.load(), 10);
  EXPECT_EQ(flush(), 0u);
  EXPECT_EQ(callsNamed("MaxDuplicateNode").size(), 10u);
}

// A block nested inside a definition keeps its place in it: the prototype's mesh is moved by the
// nested reference as well as by the leading reference.
TEST_F(BlockManagerTest, ANestedBlockKeepsItsPlaceInsideTheDefinition) {
  const CRhinoInstanceDefinition* inner = definition();
  const CRhinoInstanceDefinition* outer =
      addDefinition({addReference(inner, ON_Xform::TranslationTransformation(5, 0, 0), true)});
  CRhinoInstanceObject* placed = addReference(outer, translation(1));
  manager->addInstance(*placed);
  EXPECT_EQ(flush(), 1u);
  const auto nodes = nodesByName();
  ASSERT_EQ(nodes.count(formatUuid(outer->Id())), 1u);
  const auto& meshes = nodes.at(formatUuid(outer->Id())).meshes;
  ASSERT_EQ(meshes.size(), 1u);
  // Metres: x 100. The triangle starts at its definition's origin.
  EXPECT_FLOAT_EQ(meshes[0].positions[0], (1 + 5) * 100.0f);
  EXPECT_FLOAT_EQ(meshes[0].positions[1], 2 * 100.0f);
}

// Each nested definition counts once for every place it is put, yet is read once: a block that
// doubles at each of 40 levels is sized at once, and a chain of 20,000 levels needs no deep stack.
// What is counted is what the walk sends: members with render content and their meshes (a quad
// as two triangles), a nested reference by what it places.
TEST_F(BlockManagerTest, WalkSizeCountsWhatTheWalkSendsAndReadsEachDefinitionOnce) {
  struct Case {
    const char* name;
    int levels;
    int perLevel;
    std::uint64_t objects;  // one triangle each (3 vertices)
    bool nested;
  };
  // Every member the walk looks at, once per place: a level's references and what each enters.
  auto visits = [](int levels, int perLevel) {
    std::uint64_t v = 1;
    for (int level = 1; level < levels; ++level) v = perLevel * (1 + v);
    return v;
  };
  const Case cases[] = {
      {"one object", 1, 1, 1, false},
      {"doubling, 10 levels", 10, 2, 512, true},
      {"doubling, 40 levels", 40, 2, std::uint64_t{1} << 39, true},
      {"ten by ten, 11 levels", 11, 10, 10000000000ull, true},
      {"a chain of 20,000 levels", 20000, 1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BlockWalkSize size = walkSize(*nestedDefinition(c.levels, c.perLevel));
    EXPECT_EQ(size.objects, c.objects);
    EXPECT_EQ(size.meshes, c.objects);
    EXPECT_EQ(size.vertices, 3 * c.objects);
    EXPECT_EQ(size.triangles, c.objects);
    EXPECT_EQ(size.visits, visits(c.levels, c.perLevel));
    EXPECT_EQ(size.nested, c.nested);
    EXPECT_FALSE(size.endless);
    EXPECT_FALSE(size.unmeshed);
  }
  // A curve has no render content; a quad counts two triangles; a reference without a definition
  // places nothing; a member on a layer that is off is not walked.
  auto quad = std::make_shared<ON_Mesh>();
  for (int i = 0; i < 4; ++i) quad->SetVertex(i, ON_3dPoint(i % 2, i / 2, 0));
  quad->SetQuad(0, 0, 1, 3, 2);
  CRhinoObject* quadObject = addMesh(defaultLayer);
  quadObject->SetCachedMeshes(ON::mesh_type::render_mesh, {quad});
  auto curve = std::make_unique<CRhinoCurveObject>();
  curve->AttributesForEditing().m_layer_index = defaultLayer;
  CRhinoObject* curveObject = doc->AddObject(std::move(curve));
  CRhinoInstanceObject* dangling = addReference(definition(), translation(1), true);
  dangling->SetInstanceDefinitionId(ON_CreateId());
  CRhinoLayer offLayer;
  offLayer.SetId(ON_CreateId());
  offLayer.SetVisible(false);
  const int off = doc->LayerTable().AddLayer(offLayer);
  const CRhinoInstanceDefinition* mixed =
      addDefinition({quadObject, curveObject, dangling, addMesh(off), addMesh(defaultLayer)});
  const BlockWalkSize size = walkSize(*mixed);
  EXPECT_EQ(size.objects, 2u);
  EXPECT_EQ(size.meshes, 2u);
  EXPECT_EQ(size.vertices, 4u + 3u);
  EXPECT_EQ(size.triangles, 2u + 1u);
  EXPECT_EQ(size.visits, 5u) << "each member is looked at, the curve and the hidden one too";
  EXPECT_FALSE(size.nested) << "a reference that places nothing is not walked into";
  // Placed out, members that send nothing still cost the walk a visit each.
  auto otherCurve = std::make_unique<CRhinoCurveObject>();
  otherCurve->AttributesForEditing().m_layer_index = defaultLayer;
  const CRhinoInstanceDefinition* nothing = addDefinition({doc->AddObject(std::move(otherCurve)), addMesh(off)});
  for (int level = 0; level < 30; ++level) {
    nothing = addDefinition({addReference(nothing, translation(1), true), addReference(nothing, translation(2), true)});
  }
  const BlockWalkSize empty = walkSize(*nothing);
  EXPECT_EQ(empty.objects, 0u);
  EXPECT_EQ(empty.meshes, 0u);
  EXPECT_EQ(empty.visits, (std::uint64_t{1} << 32) - 2) << "2^30 times two members, and the references";
  EXPECT_TRUE(empty.nested);
  // A definition that contains itself (through another) never ends.
  CRhinoInstanceObject* back = addReference(definition(), translation(1), true);
  const CRhinoInstanceDefinition* outer = addDefinition({addReference(addDefinition({back}), translation(2), true)});
  back->SetInstanceDefinitionId(outer->Id());
  EXPECT_TRUE(walkSize(*outer).endless);
  EXPECT_EQ(estimatedMeshBytes(walkSize(*outer), kLiveSyncMemoryCost), UINT64_MAX);
  EXPECT_EQ(blockRefusal(walkSize(*outer), BlockBound{UINT64_MAX, 0, UINT64_MAX}), BlockRefusal::kEndless);
}

// A member whose meshes are made on demand (a surface that has none yet) is sized by what the
// document holds without making them: the size says its meshes are not all counted, and a nested
// block of such members is left to a walk's sizing. That one, on the calling thread, makes the
// meshes as the walk would and counts them, each definition once however often it is asked.
TEST_F(BlockManagerTest, SizingByTheDocumentMakesNoMeshAWalksSizingDoes) {
  CRhinoObject* leaf = addSurface();
  const CRhinoInstanceDefinition* inner = addDefinition({leaf, addMesh(defaultLayer)});
  const CRhinoInstanceDefinition* outer = addDefinition(
      {addReference(inner, translation(1), true), addReference(inner, translation(2), true), addSurface()});
  const BlockWalkSize held = walkSize(*outer);
  EXPECT_EQ(held.objects, 5u);
  EXPECT_EQ(held.meshes, 2u) << "the two placed meshes that exist";
  EXPECT_TRUE(held.unmeshed);
  EXPECT_TRUE(blockNeedsMeshSizing(held));
  EXPECT_EQ(leaf->MeshCreationCount(), 0);
  EXPECT_FALSE(blockNeedsMeshSizing(walkSize(*inner))) << "a flat block is never refused by memory";

  BlockMeshCheck check(doc.get(), nimbvisit::syncDefinitionMemberVisible);
  check.add(*outer);
  EXPECT_EQ(check.meshSize(*inner), nullptr) << "only what was added is sized";
  const BlockWalkSize* made = check.meshSize(*outer);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->meshes, 2u * (2 + 1) + 2);
  EXPECT_EQ(made->triangles, made->meshes);
  EXPECT_EQ(made->visits, held.visits);
  EXPECT_EQ(leaf->MeshCreationCount(), 1);
  EXPECT_EQ(check.meshSize(*outer), made);
  EXPECT_EQ(leaf->MeshCreationCount(), 1) << "sized once";
}

// A member with custom render meshes is drawn by them, not by the plain meshes it may also hold:
// sizing by the document counts neither (only a walk makes the custom ones) and leaves the block to
// a walk's sizing, which counts the custom ones. Memory for the plain meshes, too little for the
// custom ones, refuses the block.
TEST_F(BlockManagerTest, AMemberWithCustomRenderMeshesIsSizedByThemNotByItsPlainMeshes) {
  // Rhino 7 asks for the custom meshes of the active view.
  rhinohost::setActiveDocument(doc.get());
  const ScopeExitAction noActiveDocument([] { rhinohost::setActiveDocument(nullptr); });
  rhinohost::createView(doc.get(), ON_Viewport(), 800, 600);
  CRhinoObject* member = addMesh(defaultLayer, -1, material);  // one plain triangle
  auto custom = std::make_shared<RhRdk::CustomRenderMeshes::RenderMeshes>();
  for (int i = 0; i < 3; ++i) {
    custom->instances.push_back(std::make_shared<RhRdk::CustomRenderMeshes::Instance>(
        member->Id(), triangle(i), nullptr, ON_Xform::IdentityTransformation));
  }
  member->SetCustomRenderMeshes(custom);
  const CRhinoInstanceDefinition* inner = addDefinition({member});
  auto* outer = const_cast<CRhinoInstanceDefinition*>(
      addDefinition({addReference(inner, translation(1), true), addReference(inner, translation(2), true)}));
  outer->SetName(L"Dressed");

  const BlockWalkSize held = walkSize(*outer);
  EXPECT_EQ(held.objects, 2u);
  EXPECT_EQ(held.meshes, 0u) << "the plain triangles are not what is drawn";
  EXPECT_TRUE(held.unmeshed);
  EXPECT_TRUE(blockNeedsMeshSizing(held));
  BlockMeshCheck check(doc.get(), nimbvisit::syncDefinitionMemberVisible);
  check.add(*outer);
  const BlockWalkSize* made = check.meshSize(*outer);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->meshes, 2u * 3u);

  setBound(estimatedMeshBytes(BlockWalkSize{.meshes = 2, .vertices = 6, .triangles = 2}, kLiveSyncMemoryCost));
  manager->addInstance(*addReference(outer, translation(3)));
  rhinohost::clearCommandLine();
  flush();
  EXPECT_TRUE(nimbrecorder::nodes(session).empty());
  expectTold({{"Dressed", BlockRefusal::kMemory}});
}

// Only nesting is bounded by memory: a flat block is never refused by it, however large, and a
// nested one exactly when its estimate passes what the machine gives. The user's setting bounds
// both; memory comes first when both refuse.
TEST_F(BlockManagerTest, RefusalTable) {
  const BlockWalkSize flat{
      .visits = 2000000, .objects = 1000000, .meshes = 1000000, .vertices = 24000000, .triangles = 12000000};
  BlockWalkSize nested = flat;
  nested.nested = true;
  BlockWalkSize endless = nested;
  endless.endless = true;
  BlockWalkSize unmeshed = nested;
  unmeshed.unmeshed = true;
  const std::uint64_t bytes = estimatedMeshBytes(nested, kLiveSyncMemoryCost);
  EXPECT_EQ(bytes, 1000000 * kLiveSyncMemoryCost.perMesh + 24000000 * kLiveSyncMemoryCost.perVertex +
                       12000000 * kLiveSyncMemoryCost.perTriangle);
  const std::uint64_t exportBytes = estimatedMeshBytes(nested, kExportMemoryCost);
  EXPECT_EQ(exportBytes, 1000000 * kExportMemoryCost.perMesh + 24000000 * kExportMemoryCost.perVertex +
                             12000000 * kExportMemoryCost.perTriangle);
  EXPECT_LT(exportBytes, bytes) << "an export holds less than a Start";
  const std::uint64_t visits = nested.visits;
  struct Case {
    const char* name;
    BlockWalkSize size;
    BlockBound bound;
    BlockRefusal refusal;
  };
  const Case cases[] = {
      {"flat, far past the memory and the visits", flat, {1, 0, 1}, BlockRefusal::kNone},
      {"flat, past the setting", flat, {1, 999999}, BlockRefusal::kObjectSetting},
      {"flat, at the setting", flat, {1, 1000000}, BlockRefusal::kNone},
      {"nested, at the memory", nested, {bytes, 0}, BlockRefusal::kNone},
      {"nested, one byte short", nested, {bytes - 1, 0}, BlockRefusal::kMemory},
      {"nested, past both", nested, {bytes - 1, 10}, BlockRefusal::kMemory},
      {"nested, past the setting", nested, {bytes, 10}, BlockRefusal::kObjectSetting},
      {"nested, at the visits", nested, {bytes, 0, visits}, BlockRefusal::kNone},
      {"nested, one visit past", nested, {bytes, 0, visits - 1}, BlockRefusal::kVisits},
      {"nested, past the visits and the setting", nested, {bytes, 10, visits - 1}, BlockRefusal::kVisits},
      {"nested, past the memory and the visits", nested, {bytes - 1, 0, visits - 1}, BlockRefusal::kMemory},
      {"nested, within the export's memory", nested, {exportBytes, 0, visits, kExportMemoryCost}, BlockRefusal::kNone},
      {"nested, past the export's memory",
       nested,
       {exportBytes - 1, 0, visits, kExportMemoryCost},
       BlockRefusal::kMemory},
      {"endless, whatever the bound", endless, {UINT64_MAX, 0, UINT64_MAX}, BlockRefusal::kEndless},
      {"meshes not all made, those made within", unmeshed, {bytes, 0}, BlockRefusal::kNone},
      {"meshes not all made, those made past", unmeshed, {bytes - 1, 0}, BlockRefusal::kMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(blockRefusal(c.size, c.bound), c.refusal);
  }
  EXPECT_TRUE(blockNeedsMeshSizing(unmeshed));
  EXPECT_FALSE(blockNeedsMeshSizing(nested)) << "its meshes are all counted";
  BlockWalkSize flatUnmeshed = flat;
  flatUnmeshed.unmeshed = true;
  EXPECT_FALSE(blockNeedsMeshSizing(flatUnmeshed)) << "memory never refuses a flat block";
}

// The bound reads half the machine's memory and the user's setting, when it is a positive number.
TEST_F(BlockManagerTest, TheBoundIsHalfTheMemoryAndTheSetting) {
  win32host::setTotalPhysicalMemory(std::uint64_t{6} << 30);
  mfchost::setProfileString(L"Blocks", L"MaxObjects", L"250");
  BlockBound bound = blockBound(kExportMemoryCost);
  EXPECT_EQ(bound.meshBytes, std::uint64_t{3} << 30);
  EXPECT_EQ(bound.objectLimit, 250u);
  EXPECT_EQ(bound.visitLimit, kMaxBlockWalkVisits);
  EXPECT_EQ(bound.cost, kExportMemoryCost);
  for (const wchar_t* unset : {L"", L"0", L"-5", L"many"}) {
    mfchost::setProfileString(L"Blocks", L"MaxObjects", unset);
    EXPECT_EQ(blockBound(kLiveSyncMemoryCost).objectLimit, 0u) << "no object bound";
  }
  win32host::setTotalPhysicalMemory(0);
  mfchost::setProfileString(L"Blocks", L"MaxObjects", L"");
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  ASSERT_TRUE(GlobalMemoryStatusEx(&status));
  EXPECT_GT(status.ullTotalPhys, 0u);
  EXPECT_EQ(blockBound(kLiveSyncMemoryCost).meshBytes, status.ullTotalPhys / 2);
}

// A block past the bound sends nothing and leaves nothing of it in the renderer; the user is told
// on the command line, in English, what refused it and what to do, once per change, and the block
// goes out once a change brings it within.
TEST_F(BlockManagerTest, ABlockPastTheBoundIsLeftOutUntilAChangeBringsItWithin) {
  const CRhinoInstanceDefinition* def = nestedDefinition(3, 2);  // 4 objects placed out
  const_cast<CRhinoInstanceDefinition*>(def)->SetName(L"Tower");
  std::vector<CRhinoInstanceObject*> refs{addReference(def, translation(1)), addReference(def, translation(2))};
  for (auto* r : refs) manager->addInstance(*r);
  setObjectLimit(3);
  rhinohost::clearCommandLine();
  EXPECT_EQ(flush(), 0u);
  EXPECT_TRUE(nimbrecorder::nodes(session).empty());
  EXPECT_TRUE(callsNamed("MaxDuplicateNode").empty());
  // Nothing was sent before; the reference nodes are deleted all the same, so none can linger.
  EXPECT_EQ(deletedNames(), (std::set<std::string>{formatUuid(refs[0]->Id()), formatUuid(refs[1]->Id())}));
  EXPECT_EQ(rhinohost::commandLine(),
            "Nimb ZariRida: The block \"Tower\" was not sent to Nimb Render: with the blocks nested in it placed "
            "out, it holds 4 objects, more than the 3 that the setting \"Blocks\" / \"MaxObjects\" allows. Raise or "
            "clear the setting to send it.\n");

  // Nothing changed, the bound neither: not looked at again, not told again.
  nimbrecorder::reset();
  rhinohost::clearCommandLine();
  EXPECT_EQ(flush(), 0u);
  EXPECT_TRUE(nimbrecorder::calls(session).empty());
  EXPECT_EQ(rhinohost::commandLine(), "");

  // The user raises the setting, as the line says: the next flush sizes the block again and sends it
  // whole, though nothing of it changed.
  setObjectLimit(4);
  EXPECT_EQ(flush(), 1u);
  EXPECT_EQ(rhinohost::commandLine(), "");
  EXPECT_EQ(names(nimbrecorder::nodes(session)), std::vector<std::string>{formatUuid(def->Id())});
  EXPECT_EQ(callsNamed("MaxDuplicateNode").size(), 2u);

  // Past what the machine can give after it was sent: its prototype and references go from the
  // renderer, and the user learns that no setting helps.
  nimbrecorder::reset();
  rhinohost::clearCommandLine();
  setBound(estimatedMeshBytes(walkSize(*def), kLiveSyncMemoryCost) - 1);
  manager->markDefinitionModified(*def);
  EXPECT_EQ(flush(), 0u);
  EXPECT_EQ(deletedNames(),
            (std::set<std::string>{formatUuid(def->Id()), formatUuid(refs[0]->Id()), formatUuid(refs[1]->Id())}));
  EXPECT_TRUE(nimbrecorder::nodes(session).empty());
  EXPECT_EQ(rhinohost::commandLine().rfind("Nimb ZariRida: The block \"Tower\" was not sent to Nimb Render: with the "
                                           "blocks nested in it placed out, its meshes would need more than the ",
                                           0),
            0u)
      << rhinohost::commandLine();
  EXPECT_NE(rhinohost::commandLine().find(" GB this computer can give (half of its memory). Place fewer copies of "
                                          "the blocks nested in it to send it.\n"),
            std::string::npos)
      << rhinohost::commandLine();
}

// A block without nesting is its own members, which the document holds already: however many,
// memory never refuses it; only the user's setting does, and the line then says nothing of nesting.
TEST_F(BlockManagerTest, AFlatBlockIsRefusedOnlyByTheSetting) {
  std::vector<CRhinoObject*> members;
  for (int i = 0; i < 5; ++i) members.push_back(addMesh(defaultLayer, -1, material));
  const CRhinoInstanceDefinition* def = addDefinition(members);
  const_cast<CRhinoInstanceDefinition*>(def)->SetName(L"Shelf");
  manager->addInstance(*addReference(def, translation(1)));
  setBound(1);
  EXPECT_EQ(flush(), 1u);
  ASSERT_EQ(nimbrecorder::nodes(session).size(), 1u);
  EXPECT_EQ(nimbrecorder::nodes(session)[0].meshes.size(), 5u);

  nimbrecorder::reset();
  rhinohost::clearCommandLine();
  setBound(1, 4);
  manager->markDefinitionModified(*def);
  EXPECT_EQ(flush(), 0u);
  EXPECT_EQ(rhinohost::commandLine(),
            "Nimb ZariRida: The block \"Shelf\" was not sent to Nimb Render: it holds 5 objects, more than the 4 that "
            "the setting \"Blocks\" / \"MaxObjects\" allows. Raise or clear the setting to send it.\n");
}

// A nested block whose members have no meshes yet is sized by its meshes in its task, on the worker
// that walks it, which makes them as the walk does: none is made on the user-interface thread.
// Past the bound it is refused there, before anything of it is sent, and the user is told as of a
// block the machine cannot hold.
TEST_F(BlockManagerTest, UnmeshedMembersAreMeshedAndSizedOnTheWorkers) {
  auto nestedSurfaces = [&](const wchar_t* name) {
    CRhinoObject* leaf = addSurface();
    const CRhinoInstanceDefinition* inner = addDefinition({leaf});
    std::vector<CRhinoObject*> references;
    for (int k = 0; k < 3; ++k) references.push_back(addReference(inner, translation(k), true));
    auto* outer = const_cast<CRhinoInstanceDefinition*>(addDefinition(references));
    outer->SetName(name);
    manager->addInstance(*addReference(outer, translation(1)));
    return std::make_pair(leaf, outer);
  };
  const int onUiThread = rhinohost::meshCreationsOnUiThread();
  const auto [sentLeaf, sent] = nestedSurfaces(L"Sent");
  EXPECT_EQ(flush(), 1u);
  EXPECT_EQ(sentLeaf->MeshCreationCount(), 1);
  EXPECT_EQ(rhinohost::meshCreationsOnUiThread(), onUiThread);
  ASSERT_EQ(nimbrecorder::nodes(session).size(), 1u);
  EXPECT_EQ(nimbrecorder::nodes(session)[0].meshes.size(), 3u * 2u);

  // The same shape once more, with memory for one byte less than its six triangles need.
  nimbrecorder::reset();
  rhinohost::clearCommandLine();
  const BlockWalkSize six{.meshes = 6, .vertices = 18, .triangles = 6};
  setBound(estimatedMeshBytes(six, kLiveSyncMemoryCost) - 1);
  const auto [refusedLeaf, refused] = nestedSurfaces(L"Refused");
  EXPECT_EQ(flush(), 1u) << "the document's sizing saw no mesh to refuse it by";
  EXPECT_EQ(refusedLeaf->MeshCreationCount(), 1);
  EXPECT_EQ(rhinohost::meshCreationsOnUiThread(), onUiThread);
  EXPECT_TRUE(nimbrecorder::nodes(session).empty());
  EXPECT_TRUE(callsNamed("MaxDuplicateNode").empty());
  EXPECT_EQ(rhinohost::commandLine().rfind("Nimb ZariRida: The block \"Refused\" was not sent to Nimb Render: with "
                                           "the blocks nested in it placed out, its meshes would need more than the ",
                                           0),
            0u)
      << rhinohost::commandLine();
  // Told once; sized again only after a change.
  rhinohost::clearCommandLine();
  EXPECT_EQ(flush(), 0u);
  EXPECT_EQ(rhinohost::commandLine(), "");
  setBound(estimatedMeshBytes(six, kLiveSyncMemoryCost));
  EXPECT_EQ(flush(), 1u) << "the bound changed";
  ASSERT_EQ(nimbrecorder::nodes(session).size(), 1u);
  EXPECT_EQ(nimbrecorder::nodes(session)[0].name, formatUuid(refused->Id()));
}

// What the user reads of a block whose walk would never end, or would look at more objects than can
// be gone through in about a minute though it sends nothing.
TEST_F(BlockManagerTest, ABlockThatNeverEndsOrTakesTooLongIsNamedWithItsCause) {
  manager->addInstance(*addReference(loopingDefinition(L"Loop"), translation(3)));
  rhinohost::clearCommandLine();
  EXPECT_EQ(flush(), 0u);
  EXPECT_TRUE(nimbrecorder::nodes(session).empty());
  EXPECT_EQ(rhinohost::commandLine(),
            "Nimb ZariRida: The block \"Loop\" was not sent to Nimb Render: it contains itself, directly or through "
            "the blocks nested in it, so placing it out would never end. Take the reference to itself out of it to "
            "send it.\n");

  manager->addInstance(*addReference(longWalkDefinition(L"Curves"), translation(4)));
  rhinohost::clearCommandLine();
  EXPECT_EQ(flush(), 0u);
  EXPECT_TRUE(nimbrecorder::nodes(session).empty());
  EXPECT_EQ(rhinohost::commandLine(),
            fmt::format("Nimb ZariRida: The block \"Curves\" was not sent to Nimb Render: with the blocks nested in it "
                        "placed out, it has {} objects to go through (hidden ones and ones without meshes included), "
                        "more than the {} that can be gone through in about a minute. Place fewer copies of the "
                        "blocks nested in it to send it.\n",
                        kLongWalkVisits, kMaxBlockWalkVisits));
}

// A change of the bound sizes every refused block again. The user hears again only of a block whose
// refusal is of another kind now: one refused the same way (what no setting helps, or the setting
// still) is not told again, yet still leaves nothing in the renderer and its reference waiting; one
// now within the bound is sent. An edit of a block, or a new reference of it, has it told again.
TEST_F(BlockManagerTest, AChangeOfTheBoundTellsOnlyTheRefusalsThatChanged) {
  auto named = [](const CRhinoInstanceDefinition* definition, const wchar_t* name) {
    auto* editable = const_cast<CRhinoInstanceDefinition*>(definition);
    editable->SetName(name);
    return editable;
  };
  auto flat = [&](int objects, const wchar_t* name) {
    std::vector<CRhinoObject*> members;
    for (int i = 0; i < objects; ++i) members.push_back(addMesh(defaultLayer, -1, material));
    return named(addDefinition(members), name);
  };
  struct Block {
    const char* name;
    CRhinoInstanceDefinition* definition;
    BlockRefusal first;   // memory for 8 placed-out triangles, at most 3 objects
    BlockRefusal second;  // memory for 3 placed-out triangles, at most 5 objects
    CRhinoInstanceObject* reference = nullptr;
  };
  Block blocks[] = {
      {"Loop", loopingDefinition(L"Loop"), BlockRefusal::kEndless, BlockRefusal::kEndless},
      {"Heavy", named(nestedDefinition(3, 4), L"Heavy"), BlockRefusal::kMemory, BlockRefusal::kMemory},  // 16
      {"Curves", longWalkDefinition(L"Curves"), BlockRefusal::kVisits, BlockRefusal::kVisits},
      {"Tower", named(nestedDefinition(3, 2), L"Tower"), BlockRefusal::kObjectSetting, BlockRefusal::kMemory},  // 4
      {"Shelf", flat(6, L"Shelf"), BlockRefusal::kObjectSetting, BlockRefusal::kObjectSetting},
      {"Crate", flat(4, L"Crate"), BlockRefusal::kObjectSetting, BlockRefusal::kNone},
  };
  std::map<std::string, BlockRefusal> first;
  for (Block& block : blocks) {
    block.reference = addReference(block.definition, translation(static_cast<double>(first.size())));
    manager->addInstance(*block.reference);
    first[block.name] = block.first;
  }
  const std::uint64_t triangle =
      estimatedMeshBytes(BlockWalkSize{.meshes = 1, .vertices = 3, .triangles = 1}, kLiveSyncMemoryCost);
  setBound(8 * triangle, 3);
  rhinohost::clearCommandLine();
  EXPECT_EQ(flush(), 0u);
  expectTold(first);

  nimbrecorder::reset();
  rhinohost::clearCommandLine();
  setBound(3 * triangle, 5);
  EXPECT_EQ(flush(), 1u);
  expectTold({{"Tower", BlockRefusal::kMemory}});
  const std::set<std::string> deleted = deletedNames();
  for (const Block& block : blocks) {
    SCOPED_TRACE(block.name);
    const std::shared_ptr<BlockDefBucket> bucket = manager->findDefinitionBucket(block.definition->Id());
    if (block.second == BlockRefusal::kNone) {
      EXPECT_EQ(names(nimbrecorder::nodes(session)), std::vector<std::string>{formatUuid(block.definition->Id())});
      EXPECT_EQ(textsOf("MaxDuplicateNode", 1), std::vector<std::string>{formatUuid(block.reference->Id())});
    } else {
      EXPECT_EQ(deleted.count(formatUuid(block.reference->Id())), 1u) << "nothing of it stays in the renderer";
      EXPECT_TRUE(bucket->references.at(block.reference->Id())->dirty);
    }
  }

  // Nothing changed since: nothing is sized again or told.
  nimbrecorder::reset();
  rhinohost::clearCommandLine();
  EXPECT_EQ(flush(), 0u);
  EXPECT_TRUE(nimbrecorder::calls(session).empty());
  expectTold({});

  rhinohost::clearCommandLine();
  manager->markDefinitionModified(*blocks[0].definition);
  manager->addInstance(*addReference(blocks[1].definition, translation(10)));
  EXPECT_EQ(flush(), 0u);
  expectTold({{"Loop", BlockRefusal::kEndless}, {"Heavy", BlockRefusal::kMemory}});
}

// A block that came within the bound and is then refused again the way it was before is told again,
// also while what it sent is incomplete and it waits for the next flush (its prototype failed).
TEST_F(BlockManagerTest, ABlockRefusedAgainAfterComingWithinIsToldAgain) {
  CRhinoObject* leaf = addMesh(defaultLayer, -1, material);
  rigFirstMeshToFail(leaf);
  const CRhinoInstanceDefinition* inner = addDefinition({leaf});
  auto* pair = const_cast<CRhinoInstanceDefinition*>(
      addDefinition({addReference(inner, translation(1), true), addReference(inner, translation(2), true)}));
  pair->SetName(L"Pair");
  manager->addInstance(*addReference(pair, translation(3)));
  const std::map<std::string, BlockRefusal> refused{{"Pair", BlockRefusal::kObjectSetting}};
  setObjectLimit(1);
  rhinohost::clearCommandLine();
  EXPECT_EQ(flush(), 0u);
  expectTold(refused);

  rhinohost::clearCommandLine();
  setObjectLimit(2);
  EXPECT_EQ(flush(), 1u);
  EXPECT_TRUE(callsNamed("MaxDuplicateNode").empty()) << "the prototype failed";
  expectTold({});

  setObjectLimit(1);
  EXPECT_EQ(flush(), 0u);
  expectTold(refused);
}

// A definition only nested in others is sized like any other, but has no place of its own to tell
// the user about.
TEST_F(BlockManagerTest, ANestedDefinitionPastTheBoundIsLeftOutSilently) {
  const CRhinoInstanceDefinition* def = nestedDefinition(3, 2);
  setObjectLimit(3);
  rhinohost::clearCommandLine();
  manager->markDefinitionModified(*def);
  EXPECT_EQ(flush(), 0u);
  EXPECT_TRUE(nimbrecorder::calls(session).empty());
  EXPECT_EQ(rhinohost::commandLine(), "");
}

TEST_F(BlockManagerTest, PartitionTable) {
  struct Case {
    const char* name;
    std::vector<ON_Xform> xforms;
    std::size_t prototypeMembers;  // 0: no prototype
    std::size_t standalone;
  };
  const Case cases[] = {
      {"all rotated", {rotation(10), rotation(20), rotation(30)}, 0, 3},
      {"two stretched share, rotated stay alone", {stretched(10), rotation(20), stretched(30)}, 2, 1},
      {"one stretched is no group", {stretched(10), rotation(20)}, 0, 2},
      {"axis-aligned leads everything", {rotation(10), ON_Xform::DiagonalTransformation(2, 1, 1), stretched(5)}, 3, 0},
      {"projective is always alone", {projective(), translation(1), translation(2)}, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session = nimbtest::openRecordedSession();
    builder = std::make_unique<RhinoRenderBuilder>(doc.get(), session);
    manager = std::make_unique<BlockInstanceManager>(builder.get(), &progress, doc.get(), session);
    const CRhinoInstanceDefinition* def = definition();
    for (const ON_Xform& x : c.xforms) manager->addInstance(*addReference(def, x));
    flush();
    auto bucket = manager->findDefinitionBucket(def->Id());
    ASSERT_NE(bucket, nullptr);
    EXPECT_EQ(bucket->standalone.size(), c.standalone);
    EXPECT_EQ(bucket->prototypes.size(), c.prototypeMembers ? 1u : 0u);
    if (c.prototypeMembers) {
      EXPECT_EQ(bucket->prototypes.begin()->second->references.size(), c.prototypeMembers);
    }
    auto nodes = nimbrecorder::nodes(session);
    EXPECT_EQ(nodes.size(), c.standalone + (c.prototypeMembers ? 1 : 0));
    EXPECT_EQ(callsNamed("MaxDuplicateNode").size(), c.prototypeMembers);
    // A standalone node is complete: flag true, meshes placed by the reference.
    const auto sent = nodesByName();
    for (const auto& [id, node] : bucket->standalone) {
      auto found = sent.find(formatUuid(id));
      ASSERT_NE(found, sent.end());
      EXPECT_TRUE(found->second.flag);
      EXPECT_EQ(found->second.meshes.size(), 1u);
    }
  }
}

TEST_F(BlockManagerTest, MixedMaterialsGroupReferencesPerMaterial) {
  // One mesh takes its material from the reference: references are grouped by their material.
  CRhinoObject* fromParent = addMesh(defaultLayer);
  fromParent->AttributesForEditing().SetMaterialSource(ON::object_material_source::material_from_parent);
  const CRhinoInstanceDefinition* def = addDefinition({addMesh(defaultLayer, -1, material), fromParent});
  const CRhRdkMaterial* paint = addMaterial(L"Paint");
  for (int i = 0; i < 3; ++i) {
    CRhinoInstanceObject* painted = addReference(def, translation(i));
    painted->SetRdkMaterial(paint);
    painted->AttributesForEditing().SetMaterialSource(ON::object_material_source::material_from_object);
    manager->addInstance(*painted);
    manager->addInstance(*addReference(def, translation(10 + i)));
  }
  flush();
  auto bucket = manager->findDefinitionBucket(def->Id());
  EXPECT_FALSE(bucket->allHaveMaterial);
  std::set<std::string> prototypeNames;
  for (const auto& [name, p] : bucket->prototypes) prototypeNames.insert(name);
  const std::string defName = formatUuid(def->Id());
  // References without a material of their own carry the document's default material.
  ASSERT_NE(builder->defaultMaterial(), nullptr);
  EXPECT_EQ(prototypeNames,
            (std::set<std::string>{defName + "/" + formatUuid(paint->InstanceId()),
                                   defName + "/" + formatUuid(builder->defaultMaterial()->InstanceId())}));
  EXPECT_EQ(callsNamed("MaxDuplicateNode").size(), 6u);
}

TEST_F(BlockManagerTest, IncrementalChangesBetweenPushes) {
  const CRhinoInstanceDefinition* def = definition();
  std::vector<CRhinoInstanceObject*> grouped;
  for (int i = 0; i < 3; ++i) {
    grouped.push_back(addReference(def, translation(i)));
    manager->addInstance(*grouped.back());
  }
  flush();
  const std::string moved = formatUuid(grouped[1]->Id());

  // Moving a grouped reference of an axis-aligned prototype: deleted and duplicated again.
  nimbrecorder::reset();
  grouped[1]->SetInstanceXform(translation(7));
  manager->updateInstance(*grouped[1]);
  EXPECT_EQ(flush(), 0u);
  EXPECT_TRUE(nimbrecorder::nodes(session).empty());
  EXPECT_EQ(textsOf("MaxDuplicateNode", 1), std::vector<std::string>{moved});

  // Deleting a reference deletes its node by name and keeps the prototype.
  nimbrecorder::reset();
  manager->removeInstance(grouped[2]->Id());
  EXPECT_EQ(textsOf("MaxDeleteNode"), std::vector<std::string>{formatUuid(grouped[2]->Id())});
  EXPECT_EQ(flush(), 0u);
  EXPECT_EQ(manager->findDefinitionBucket(def->Id())->prototypes.size(), 1u);

  // The definition's geometry changed: prototype re-sent, every grouped reference re-duplicated.
  nimbrecorder::reset();
  manager->markDefinitionModified(*def);
  EXPECT_EQ(flush(), 1u);
  EXPECT_EQ(names(nimbrecorder::nodes(session)), std::vector<std::string>{formatUuid(def->Id())});
  EXPECT_EQ(callsNamed("MaxDuplicateNode").size(), 2u);
}

TEST_F(BlockManagerTest, MovedReferencesLeaveAPrototypeTheyNoLongerFit) {
  const CRhinoInstanceDefinition* def = definition();
  CRhinoInstanceObject* a = addReference(def, stretched(10));
  CRhinoInstanceObject* b = addReference(def, stretched(40));
  manager->addInstance(*a);
  manager->addInstance(*b);
  flush();
  ASSERT_EQ(manager->findDefinitionBucket(def->Id())->prototypes.size(), 1u);

  nimbrecorder::reset();
  b->SetInstanceXform(rotation(40));
  manager->updateInstance(*b);
  EXPECT_EQ(flush(), 1u);
  auto nodes = nimbrecorder::nodes(session);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].name, formatUuid(b->Id()));
  EXPECT_TRUE(nodes[0].flag);
  EXPECT_TRUE(callsNamed("MaxDuplicateNode").empty());
}

// A definition gone from the document when the flush is built has nothing to draw: no task, no
// empty node in the reference's place, and the reference stays pending until the definition is back.
// Back while the flush runs (an undo in one of its message pumps), it is still not walked: only what
// was sized when the flush was built is.
TEST_F(BlockManagerTest, AVanishedDefinitionSendsNothingAndKeepsItsReferencePending) {
  const CRhinoInstanceDefinition* def = definition();
  CRhinoInstanceObject* ref = addReference(def, rotation(30));
  manager->updateInstance(*ref);
  CRhinoInstanceDefinitionTable& table = doc->InstanceDefinitionTable();
  const int index = table.FindInstanceDefinition(def->Id(), true);
  ASSERT_TRUE(table.DeleteInstanceDefinition(index));
  EXPECT_EQ(flush(), 0u);
  EXPECT_TRUE(nimbrecorder::nodes(session).empty());
  {
    tf::Taskflow graph;
    manager->buildTasks(graph);
    ASSERT_TRUE(table.UndeleteInstanceDefinition(index));
    run(graph);
    manager->finalize();
    EXPECT_TRUE(nimbrecorder::nodes(session).empty()) << "a definition walked that was not sized";
    ASSERT_TRUE(table.DeleteInstanceDefinition(index));
  }
  EXPECT_EQ(progress.steps.load(), 0);
  auto bucket = manager->findDefinitionBucket(def->Id());
  ASSERT_EQ(bucket->standalone.size(), 1u);
  EXPECT_TRUE(bucket->standalone.begin()->second->dirty);

  ASSERT_TRUE(table.UndeleteInstanceDefinition(index));
  EXPECT_EQ(flush(), 1u);
  const auto nodes = nimbrecorder::nodes(session);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].name, formatUuid(ref->Id()));
  EXPECT_EQ(nodes[0].meshes.size(), 1u);
  EXPECT_EQ(progress.steps.load(), 1);
}

// The walks of a flush go through the members sized when it was built: an edit made while it runs
// (in one of its message pumps) that replaces a definition's members, directly or in a block nested
// in it, or hides one of them, changes nothing of what this flush sends; the edit is for the next.
TEST_F(BlockManagerTest, AFlushWalksTheMembersItSizedWhateverTheDocumentDoesMeanwhile) {
  const int shown = addLayer();
  CRhinoObject* innerLeaf = addMesh(shown);
  const CRhinoInstanceDefinition* inner = addDefinition({innerLeaf});
  CRhinoObject* outerLeaf = addMesh(shown);
  const CRhinoInstanceDefinition* outer = addDefinition({outerLeaf, addReference(inner, translation(5), true)});
  manager->updateInstance(*addReference(outer, rotation(30)));

  tf::Taskflow graph;
  manager->buildTasks(graph);
  // Three edits before the workers get to the definitions: one member of each replaced by an object
  // of three meshes, and the layer of the ones replaced turned off.
  auto larger = [&] {
    CRhinoObject* other = addMesh(defaultLayer, -1, nullptr, true);
    other->SetCachedMeshes(ON::mesh_type::render_mesh, {triangle(), triangle(1), triangle(2)});
    return other->Id();
  };
  auto* editableOuter = doc->InstanceDefinitionTable().DefinitionForEditing(outer->Index());
  std::vector<ON_UUID> outerIds = editableOuter->ObjectIds();
  outerIds[0] = larger();
  editableOuter->SetObjectIds(outerIds);
  doc->InstanceDefinitionTable().DefinitionForEditing(inner->Index())->SetObjectIds({larger()});
  CRhinoLayer off = doc->LayerTable()[shown];
  off.SetVisible(false);
  ASSERT_TRUE(doc->LayerTable().ModifyLayer(off, shown));
  run(graph);
  manager->finalize();

  const auto nodes = nimbrecorder::nodes(session);
  ASSERT_EQ(nodes.size(), 1u);
  ASSERT_EQ(nodes[0].meshes.size(), 2u) << "the walk went through members it had not sized";
  for (const auto& mesh : nodes[0].meshes) EXPECT_EQ(mesh.indices.size(), 3u);
}

TEST_F(BlockManagerTest, FiveCompatibleStandaloneReferencesFormANewPrototype) {
  const CRhinoInstanceDefinition* def = definition();
  std::vector<CRhinoInstanceObject*> refs;
  for (int i = 0; i < 4; ++i) {
    refs.push_back(addReference(def, rotation(10 * (i + 1), i)));
    manager->addInstance(*refs.back());
  }
  flush();
  EXPECT_EQ(nimbrecorder::nodes(session).size(), 4u);

  nimbrecorder::reset();
  refs.push_back(addReference(def, rotation(77, 9)));
  manager->updateInstance(*refs.back());
  EXPECT_EQ(flush(), 1u);
  auto bucket = manager->findDefinitionBucket(def->Id());
  EXPECT_TRUE(bucket->standalone.empty());
  ASSERT_EQ(bucket->prototypes.size(), 1u);
  EXPECT_EQ(names(nimbrecorder::nodes(session)), std::vector<std::string>{formatUuid(def->Id())});
  std::set<std::string> duplicated;
  for (const auto& name : textsOf("MaxDuplicateNode", 1)) duplicated.insert(name);
  std::set<std::string> expected;
  for (auto* r : refs) expected.insert(formatUuid(r->Id()));
  EXPECT_EQ(duplicated, expected);
}

TEST_F(BlockManagerTest, AReplacedDefinitionMovesTheReferenceToItsGroup) {
  const CRhinoInstanceDefinition* first = definition();
  const CRhinoInstanceDefinition* second = definition();
  CRhinoInstanceObject* ref = addReference(first, translation(1));
  manager->addInstance(*ref);
  manager->addInstance(*addReference(second, translation(2)));
  flush();

  nimbrecorder::reset();
  ref->SetInstanceDefinitionId(second->Id());
  manager->updateInstance(*ref);
  flush();
  EXPECT_EQ(manager->findDefinitionBucket(first->Id())->references.count(ref->Id()), 0u);
  EXPECT_EQ(manager->findDefinitionBucket(second->Id())->references.count(ref->Id()), 1u);
  auto duplicates = callsNamed("MaxDuplicateNode");
  ASSERT_EQ(duplicates.size(), 1u);
  EXPECT_EQ(duplicates[0].texts[0], formatUuid(second->Id()));
  EXPECT_EQ(duplicates[0].texts[1], formatUuid(ref->Id()));
}

TEST_F(BlockManagerTest, AFailedPrototypeStaysDirtyAndItsReferencesWait) {
  LogCapture log;
  CRhinoObject* geometry = addMesh(defaultLayer, -1, material);
  rigFirstMeshToFail(geometry);
  const CRhinoInstanceDefinition* def = addDefinition({geometry});
  const CRhinoInstanceDefinition* healthy = definition();
  std::vector<CRhinoInstanceObject*> refs;
  for (int i = 0; i < 3; ++i) {
    refs.push_back(addReference(def, translation(i)));
    manager->addInstance(*refs.back());
  }
  manager->addInstance(*addReference(healthy, translation(5)));

  EXPECT_EQ(flush(), 2u);
  EXPECT_TRUE(nimbrecorder::faults().empty());
  // Both prototype nodes were begun and closed; only the healthy one is duplicated.
  EXPECT_EQ(nimbrecorder::nodes(session).size(), 2u);
  auto duplicates = callsNamed("MaxDuplicateNode");
  ASSERT_EQ(duplicates.size(), 1u);
  EXPECT_EQ(duplicates[0].texts[0], formatUuid(healthy->Id()));
  auto prototype = manager->findDefinitionBucket(def->Id())->prototypes.begin()->second;
  EXPECT_TRUE(prototype->dirty);
  EXPECT_FALSE(prototype->sent);
  for (const auto& [id, node] : prototype->references) EXPECT_TRUE(node->dirty);
  bool logged = false;
  for (const auto& line : log.lines()) logged |= line.find("rigged mesh failure") != std::string::npos;
  EXPECT_TRUE(logged);

  // The next flush sends the prototype and duplicates its references.
  nimbrecorder::reset();
  EXPECT_EQ(flush(), 1u);
  EXPECT_EQ(names(nimbrecorder::nodes(session)), std::vector<std::string>{formatUuid(def->Id())});
  EXPECT_EQ(callsNamed("MaxDuplicateNode").size(), 3u);
  EXPECT_FALSE(prototype->dirty);
  EXPECT_TRUE(prototype->sent);
}

TEST_F(BlockManagerTest, AFailedStandaloneReferenceStaysDirtyAndIsSentNextTime) {
  LogCapture log;
  CRhinoObject* geometry = addMesh(defaultLayer, -1, material);
  rigFirstMeshToFail(geometry);
  const CRhinoInstanceDefinition* def = addDefinition({geometry});
  // Turned by different angles: too few to form a prototype, so each is a node of its own.
  for (int i = 0; i < 3; ++i) manager->addInstance(*addReference(def, rotation(20 * (i + 1), i)));

  EXPECT_EQ(flush(), 1u);
  EXPECT_TRUE(nimbrecorder::faults().empty());
  auto bucket = manager->findDefinitionBucket(def->Id());
  ASSERT_EQ(bucket->standalone.size(), 3u);
  ASSERT_TRUE(bucket->prototypes.empty());
  std::vector<std::string> failed;
  for (const auto& [id, node] : bucket->standalone) {
    if (node->dirty) failed.push_back(formatUuid(id));
  }
  ASSERT_EQ(failed.size(), 1u);
  bool logged = false;
  for (const auto& line : log.lines()) {
    logged |= line.find("Block reference " + failed[0] + " not sent: rigged mesh failure") != std::string::npos;
  }
  EXPECT_TRUE(logged);
  EXPECT_EQ(progress.steps.load(), 2);

  // The next flush sends just the one that failed.
  nimbrecorder::reset();
  EXPECT_EQ(flush(), 1u);
  EXPECT_EQ(names(nimbrecorder::nodes(session)), failed);
  for (const auto& [id, node] : bucket->standalone) EXPECT_FALSE(node->dirty);
  EXPECT_EQ(progress.steps.load(), 3);
}

TEST_F(BlockManagerTest, AReferenceWithoutDefinitionIsNotRegistered) {
  const CRhinoInstanceDefinition* def = definition();
  CRhinoInstanceObject* ref = addReference(def, translation(1));
  manager->addInstance(*ref);
  ref->SetInstanceDefinitionId(ON_CreateId());
  manager->updateInstance(*ref);
  EXPECT_EQ(manager->findDefinitionBucket(def->Id())->references.count(ref->Id()), 0u);
  EXPECT_EQ(textsOf("MaxDeleteNode"), std::vector<std::string>{formatUuid(ref->Id())});
  manager->removeInstance(ref->Id());  // already gone: nothing more
  EXPECT_EQ(textsOf("MaxDeleteNode").size(), 1u);
}

}  // namespace
