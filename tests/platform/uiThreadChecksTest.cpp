// The modeller's thread rule as the stand-ins hold it: a host call that belongs to the
// user-interface thread (document and table edits, events, views, boxes and dialogs, the message
// loop, timers, status-bar meters, the command line), made from any other thread, stops the
// process naming the call and the thread; what workers may read (objects by id, their meshes and
// materials, layers and block definitions, the render contents) stays open to them.
#include "uiThreadChecksTest.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "RhRdkHeaders.h"
#include "afxwin.h"
#include "commctrl.h"
#include "rdkHost.h"
#include "rhinoHost.h"
#include "rhinoHostEvents.h"
#include "rhinoSdk.h"
#include "shlobj.h"
#include "win32Host.h"
#include "windows.h"

namespace {

std::shared_ptr<const ON_Mesh> triangle() {
  auto mesh = std::make_shared<ON_Mesh>();
  mesh->SetVertex(0, ON_3dPoint(0, 0, 0));
  mesh->SetVertex(1, ON_3dPoint(1, 0, 0));
  mesh->SetVertex(2, ON_3dPoint(0, 1, 0));
  mesh->SetTriangle(0, 0, 1, 2);
  return mesh;
}

constexpr const char* kWorkerName = "uiRuleWorker";

// Runs the action on a thread of its own, named as a pool's worker would be, and waits for it.
void onWorker(const std::function<void()>& action) {
  std::thread worker([&action] {
    pthread_setname_np(pthread_self(), kWorkerName);
    action();
  });
  worker.join();
}

class Listener : public CRhinoEventWatcher {};

class ViewListener : public CRhinoOnViewModifiedEvent {
 public:
  ViewListener() : CRhinoOnViewModifiedEvent(ON_nil_uuid) {}
  void Notify(const CParameters&) override {}
};

class Idle : public CRhinoIsIdle {
 public:
  Idle() : CRhinoIsIdle(ON_nil_uuid) {}
  void Notify(const CParameters&) override {}
};

// A document with one of everything a guarded call works on, made on the user-interface thread.
struct Scene {
  Scene() {
    doc = rhinohost::openEmptyDocument();
    CRhinoLayer layer;
    layer.SetName(L"walls");
    layerIndex = doc->LayerTable().AddLayer(layer);
    auto& rdk = CRhRdkDocument::Get(*doc);
    auto made = std::make_unique<CRhRdkBasicMaterial>();
    made->SetInstanceName(L"brick");
    material = rdk.AddMaterial(std::move(made));

    auto mesh = std::make_unique<CRhinoBrepObject>();
    mesh->AttributesForEditing().m_layer_index = layerIndex;
    mesh->AttributesForEditing().SetMaterialSource(ON::object_material_source::material_from_object);
    mesh->SetRdkMaterial(material);
    mesh->SetCreatableMeshes(ON::mesh_type::render_mesh, {triangle()});
    auto custom = std::make_shared<RhRdk::CustomRenderMeshes::RenderMeshes>();
    object = doc->AddObject(std::move(mesh));
    custom->instances.push_back(
        std::make_shared<RhRdk::CustomRenderMeshes::Instance>(object->Id(), triangle(), material, ON_Xform(1.0)));
    object->SetCustomRenderMeshes(custom);

    auto member = std::make_unique<CRhinoMeshObject>();
    member->SetInstanceDefinitionGeometry(true);
    member->SetCachedMeshes(ON::mesh_type::render_mesh, {triangle()});
    const CRhinoObject* memberAdded = doc->AddObject(std::move(member));
    auto definition = std::make_unique<CRhinoInstanceDefinition>(doc);
    definition->AddObjectId(memberAdded->Id());
    definitionIndex = doc->InstanceDefinitionTable().AddInstanceDefinition(std::move(definition));
    auto reference = std::make_unique<CRhinoInstanceObject>();
    reference->SetInstanceDefinitionId(doc->InstanceDefinitionTable()[definitionIndex]->Id());
    doc->AddObject(std::move(reference));

    materialIndex = doc->MaterialTable().AddMaterial(ON_Material());
    mappingIndex = doc->TextureMappingTable().AddTextureMapping(ON_TextureMapping());
    auto lightObject = std::make_unique<CRhinoLight>();
    light = static_cast<CRhinoLight*>(doc->AddObject(std::move(lightObject)));
    lightIndex = doc->LightTable().AddLight(light);
    doc->Properties().AddNamedView(ON_3dmView());

    ON_Viewport camera;
    view = rhinohost::createView(doc, camera, 64, 48);
    rendered = CRhinoDisplayAttrsMgr::FindDisplayAttrs(ON_StandardDisplayModeId::Rendered);
    pipeline.reset(CreateDisplayPipeline(rendered->PipelineClass()));
    view->ActiveViewport().AttachPipeline(pipeline.get());
  }
  ~Scene() {
    view->ActiveViewport().DetachPipeline();
    rdkhost::releaseDocument(*doc);
    rhinohost::closeDocument(doc);
  }

  CRhinoDoc* doc = nullptr;
  CRhinoObject* object = nullptr;
  CRhRdkMaterial* material = nullptr;
  CRhinoLight* light = nullptr;
  CRhinoView* view = nullptr;
  const CDisplayPipelineAttributes* rendered = nullptr;
  std::unique_ptr<CRhinoDisplayPipeline> pipeline;
  int layerIndex = -1, definitionIndex = -1, materialIndex = -1, mappingIndex = -1, lightIndex = -1;
};

// One host call of the user-interface thread: the SDK name it stops with, and how to make it.
struct GuardedCall {
  std::string label;  // the case's name
  std::string call;   // the name in the stop message
  std::function<void(Scene&)> make;
};

void PrintTo(const GuardedCall& c, std::ostream* out) { *out << c.call; }

void timerProc(HWND, UINT, UINT_PTR, DWORD) {}

std::vector<GuardedCall> guardedCalls() {
  return {
      // Document edits.
      {"AddObject", "CRhinoDoc::AddObject", [](Scene& s) { s.doc->AddObject(std::make_unique<CRhinoMeshObject>()); }},
      {"DeleteObject", "CRhinoDoc::DeleteObject", [](Scene& s) { s.doc->DeleteObject(s.object); }},
      {"ModifyObjectAttributes", "CRhinoDoc::ModifyObjectAttributes",
       [](Scene& s) { s.doc->ModifyObjectAttributes(s.object, s.object->Attributes()); }},
      {"TransformObject", "CRhinoDoc::TransformObject",
       [](Scene& s) { s.doc->TransformObject(s.object, ON_Xform::TranslationTransformation(1, 0, 0)); }},
      {"PurgeObject", "CRhinoDoc::PurgeObject", [](Scene& s) { s.doc->PurgeObject(s.object); }},
      // Table edits, the render contents' among them.
      {"AddLayer", "CRhinoLayerTable::AddLayer", [](Scene& s) { s.doc->LayerTable().AddLayer(CRhinoLayer()); }},
      {"ModifyLayer", "CRhinoLayerTable::ModifyLayer",
       [](Scene& s) { s.doc->LayerTable().ModifyLayer(ON_Layer(), s.layerIndex); }},
      {"AddGroup", "CRhinoGroupTable::AddGroup", [](Scene& s) { s.doc->GroupTable().AddGroup(CRhinoGroup()); }},
      {"ModifyMaterial", "CRhinoMaterialTable::ModifyMaterial",
       [](Scene& s) { s.doc->MaterialTable().ModifyMaterial(ON_Material(), s.materialIndex); }},
      {"ModifyTextureMapping", "CRhinoTextureMappingTable::ModifyTextureMapping",
       [](Scene& s) { s.doc->TextureMappingTable().ModifyTextureMapping(ON_TextureMapping(), s.mappingIndex); }},
      {"ModifyInstanceDefinition", "CRhinoInstanceDefinitionTable::ModifyInstanceDefinition",
       [](Scene& s) { s.doc->InstanceDefinitionTable().ModifyInstanceDefinition(s.definitionIndex); }},
      {"ModifyLight", "CRhinoLightTable::ModifyLight",
       [](Scene& s) { s.doc->LightTable().ModifyLight(ON_Light(), s.lightIndex); }},
      {"AddNamedView", "CRhinoDocProperties::AddNamedView",
       [](Scene& s) { s.doc->Properties().AddNamedView(ON_3dmView()); }},
      {"RdkMaterialEndChange", "CRhRdkMaterial::EndChange", [](Scene& s) { s.material->EndChange(); }},
      // Events and their registries.
      {"RaiseEvent", "rhinohost::raiseEvent",
       [](Scene& s) { rhinohost::raiseEvent([&s](CRhinoEventWatcher& w) { w.OnNewDocument(*s.doc); }); }},
      {"RegisterWatcher", "CRhinoEventWatcher::Register", [](Scene&) { Listener().Register(); }},
      {"RegisterIdle", "CRhinoIsIdle::Register", [](Scene&) { Idle().Register(); }},
      {"RegisterViewWatcher", "CRhinoOnViewModifiedEvent::Register", [](Scene&) { ViewListener().Register(); }},
      {"RunCommand", "rhinohost::runCommand", [](Scene&) { rhinohost::runCommand(L"NoSuchCommand"); }},
      // Views and windows.
      {"CreateView", "rhinohost::createView", [](Scene& s) { rhinohost::createView(s.doc, ON_Viewport(), 8, 8); }},
      {"SetActiveView", "rhinohost::setActiveView", [](Scene& s) { rhinohost::setActiveView(s.doc, s.view); }},
      {"ViewModified", "rhinohost::fireViewModified", [](Scene& s) { rhinohost::fireViewModified(s.view); }},
      {"DrawToDib", "CRhinoDisplayPipeline::DrawToDib",
       [](Scene& s) {
         CRhinoDib dib;
         s.pipeline->DrawToDib(dib, 8, 8, *s.rendered);
       }},
      {"SetWindowText", "CWnd::SetWindowText", [](Scene&) { CWnd().SetWindowText(L"title"); }},
      // Message boxes, task dialogs, the folder browser and dialogs.
      {"MessageBox", "MessageBoxW", [](Scene&) { MessageBoxW(nullptr, L"text", L"caption", MB_OK); }},
      {"RhinoMessageBox", "RhinoMessageBox", [](Scene&) { RhinoMessageBox(L"text", L"caption", MB_OK); }},
      {"TaskDialog", "TaskDialogIndirect",
       [](Scene&) {
         auto function = reinterpret_cast<PFN_TaskDialogIndirect>(
             GetProcAddress(LoadLibraryW(L"comctl32.dll"), "TaskDialogIndirect"));
         TASKDIALOGCONFIG config{};
         config.cbSize = sizeof config;
         int pressed = 0;
         function(&config, &pressed, nullptr, nullptr);
       }},
      {"FolderBrowser", "SHBrowseForFolderW",
       [](Scene&) {
         BROWSEINFOW info{};
         SHBrowseForFolderW(&info);
       }},
      {"Dialog", "CDialog::DoModal", [](Scene&) { CDialog().DoModal(); }},
      {"RhinoDialog", "CRhinoDialog::DoModal", [](Scene&) { CRhinoDialog().DoModal(); }},
      // The message loop and its timers.
      {"PumpMessage", "CRhinoApp::PumpMessage", [](Scene&) { RhinoApp().PumpMessage(); }},
      {"PumpOnce", "win32host::pumpOnce", [](Scene&) { win32host::pumpOnce(); }},
      {"SetTimer", "SetTimer", [](Scene&) { SetTimer(nullptr, 0, 1000, &timerProc); }},
      {"KillTimer", "KillTimer", [](Scene&) { KillTimer(nullptr, 1); }},
      // Status-bar meters and the command line.
      {"DocumentMeter", "CRhinoDoc::StatusBarProgressMeterPos",
       [](Scene& s) { s.doc->StatusBarProgressMeterPos(1, true); }},
      {"ApplicationMeter", "CRhinoApp::StatusBarProgressMeterStart",
       [](Scene&) { RhinoApp().StatusBarProgressMeterStart(0, 10, L"label"); }},
      {"PrintNarrow", "CRhinoApp::Print", [](Scene&) { RhinoApp().Print("%s\n", "text"); }},
      {"PrintWide", "CRhinoApp::Print", [](Scene&) { RhinoApp().Print(L"%s\n", L"text"); }},
  };
}

class UiThreadCall : public ::testing::TestWithParam<GuardedCall> {
 protected:
  // The death statement runs in a fresh copy of this program, whose main thread is again the
  // user-interface thread.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(UiThreadCall, FromAWorkerStopsTheProcessNamingTheCallAndTheThread) {
  const GuardedCall& c = GetParam();
  Scene scene;
  const std::string stop =
      c.call + " called on thread [0-9]+ \\(\"" + kWorkerName + "\"\\), not on the user-interface thread";
  EXPECT_DEATH(onWorker([&] { c.make(scene); }), stop);
}

INSTANTIATE_TEST_SUITE_P(HostCalls, UiThreadCall, ::testing::ValuesIn(guardedCalls()),
                         [](const ::testing::TestParamInfo<GuardedCall>& info) { return info.param.label; });

// What the push's and the export's tasks do on workers, several at once, while nothing edits the
// document: none of it stops, and the user-interface thread alone answers InMainThread.
TEST(UiThreadRule, WorkersReadObjectsMeshesMaterialsAndTablesWithoutStopping) {
  Scene scene;
  const unsigned int docSerial = scene.doc->RuntimeSerialNumber();
  const ON_UUID objectId = scene.object->Id();
  const ON_UUID materialId = scene.material->InstanceId();
  EXPECT_TRUE(RhinoApp().InMainThread());

  std::atomic<int> done{0}, mainThreadSeen{0}, posted{0};
  auto read = [&] {
    if (RhinoApp().InMainThread()) ++mainThreadSeen;
    const CRhinoDoc* doc = CRhinoDoc::FromRuntimeSerialNumber(docSerial);
    ASSERT_EQ(doc, RhinoApp().ActiveDoc());
    const CRhinoObject* object = CRhinoObject::FromId(docSerial, objectId);
    ASSERT_EQ(object, doc->LookupObject(objectId));
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->IsMeshable(ON::mesh_type::render_mesh));
    EXPECT_EQ(object->CreateMeshes(ON::mesh_type::render_mesh, object->GetRenderMeshParameters()), 1);
    ON_SimpleArray<const ON_Mesh*> meshes;
    EXPECT_EQ(object->GetMeshes(ON::mesh_type::render_mesh, meshes), 1);
    EXPECT_TRUE(object->BoundingBox().IsValid());
    EXPECT_EQ(object->ObjectRdkMaterial(ON_COMPONENT_INDEX(), RhinoDefaultRendererId()), scene.material);
    EXPECT_EQ(RhRdkFindContentInstance(doc, materialId), scene.material);
    EXPECT_NE(CRhRdkDocument::Get(*doc).DefaultMaterial(), nullptr);
    EXPECT_EQ(object->ObjectLayer().Name(), ON_wString(L"walls"));
    EXPECT_EQ(doc->LayerTable().FindLayerFromId(object->ObjectLayer().Id(), true), scene.layerIndex);
    const CRhinoInstanceDefinition* definition = doc->InstanceDefinitionTable()[scene.definitionIndex];
    ASSERT_NE(definition, nullptr);
    EXPECT_NE(definition->Object(0), nullptr);
    ON_SimpleArray<const CRhinoInstanceObject*> references;
    EXPECT_EQ(definition->GetReferences(references), 1);
    ON_3dmObjectAttributes defaults;
    EXPECT_TRUE(doc->GetDefaultObjectAttributes(defaults));
    EXPECT_NE(doc->Properties().NamedView(0), nullptr);
    EXPECT_NE(CRhinoDisplayAttrsMgr::FindDisplayAttrs(ON_StandardDisplayModeId::Rendered), nullptr);
    // The deliverable's own form of custom render meshes (and, in Rhino 7, the active view).
    EXPECT_EQ(uithreadtest::readCustomRenderMeshes(*doc, *object), 1);
    // Work handed back to the user-interface thread, as a busy wait's worker hands its end.
    win32host::post([&posted] { ++posted; });
    ++done;
  };
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) workers.emplace_back(read);
  for (auto& worker : workers) worker.join();

  EXPECT_EQ(done, 4);
  EXPECT_EQ(mainThreadSeen, 0);
  while (win32host::pumpOnce()) {
  }
  EXPECT_EQ(posted, 4);
}

}  // namespace
