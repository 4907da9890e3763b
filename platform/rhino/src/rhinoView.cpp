// Views of documents. The host creates them; a document's active view answers ActiveView.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "rhinoHost.h"
#include "rhinoSdk.h"
#include "win32Host.h"

namespace {

// views owns the document's views in creation order. active is set by createView or setActiveView
// and may be null.
struct DocViews {
  std::vector<std::unique_ptr<CRhinoView>> views;
  CRhinoView* active = nullptr;
};

// Views are grouped by document runtime serial. nextSerial is shared by all views and starts at 1.
struct ViewState {
  std::mutex mutex;
  std::map<unsigned int, DocViews> byDoc;
  unsigned int nextSerial = 1;
};

// Never deleted, so views and lookups stay usable while other statics are being destroyed.
ViewState& state() {
  static auto* s = new ViewState();
  return *s;
}

}  // namespace

CRhinoViewport::~CRhinoViewport() = default;

// The second argument is ignored, and the call always succeeds.
bool CRhinoViewport::SetVP(const ON_Viewport& vp, bool) {
  m_vp = vp;
  return true;
}

// Copies the camera, display mode, size and document. The id is copied only when asked, so a copy
// normally keeps its own. The attached pipeline is not copied.
bool CRhinoViewport::CopyFrom(const CRhinoViewport& source, bool copyViewportId) {
  m_vp = source.m_vp;
  m_displayMode = source.m_displayMode;
  m_width = source.m_width;
  m_height = source.m_height;
  m_docSerial = source.m_docSerial;
  if (copyViewportId) m_id = source.m_id;
  return true;
}

// An id with no registered display attributes is refused, and the current mode stays.
bool CRhinoViewport::SetDisplayMode(const ON_UUID& id) {
  if (CRhinoDisplayAttrsMgr::FindDisplayAttrs(id) == nullptr) return false;
  m_displayMode = id;
  return true;
}

void CRhinoViewport::SetScreenSize(int width, int height) {
  m_width = width;
  m_height = height;
}

void CRhinoViewport::GetScreenSize(int* width, int* height) const {
  if (width) *width = m_width;
  if (height) *height = m_height;
}

// A null pipeline is refused and leaves any attached one in place.
bool CRhinoViewport::AttachPipeline(CRhinoDisplayPipeline* pipeline) {
  if (pipeline == nullptr) return false;
  m_pipeline = pipeline;
  pipeline->SetViewport(this);
  return true;
}

void CRhinoViewport::DetachPipeline() {
  if (m_pipeline != nullptr) m_pipeline->SetViewport(nullptr);
  m_pipeline = nullptr;
}

// Resolved from the stored serial on each call rather than held as a pointer.
CRhinoDoc* CRhinoViewport::Document() const { return CRhinoDoc::FromRuntimeSerialNumber(m_docSerial); }

// A null document gives serial 0.
CRhinoView::CRhinoView(CRhinoDoc* doc, const ON_Viewport& viewport, int width, int height)
    : m_docSerial(doc != nullptr ? doc->RuntimeSerialNumber() : 0), m_width(width), m_height(height) {
  {
    // The serial is drawn under the state mutex, so two views never get the same one.
    std::lock_guard lock(state().mutex);
    m_serial = state().nextSerial++;
  }
  m_viewport.SetVP(viewport);
  m_viewport.SetDocumentSerialNumber(m_docSerial);
  m_viewport.SetScreenSize(width, height);
  // The viewport starts in Shaded. If that mode is not registered, SetDisplayMode refuses it and
  // the viewport keeps its default.
  m_viewport.SetDisplayMode(ON_StandardDisplayModeId::Shaded);
}

CRhinoView::~CRhinoView() = default;

CRhinoDoc* CRhinoView::GetDocument() const { return CRhinoDoc::FromRuntimeSerialNumber(m_docSerial); }

void CRhinoView::GetClientRect(RECT* rect) const {
  if (rect != nullptr) *rect = RECT{0, 0, m_width, m_height};
}

// The viewport's size is kept in step with the client size.
void CRhinoView::SetClientSize(int width, int height) {
  m_width = width;
  m_height = height;
  m_viewport.SetScreenSize(width, height);
}

namespace rhinohost {

// Null for a null document or one with no views created.
CRhinoView* activeView(const CRhinoDoc* doc) {
  if (doc == nullptr) return nullptr;
  std::lock_guard lock(state().mutex);
  auto it = state().byDoc.find(doc->RuntimeSerialNumber());
  return it == state().byDoc.end() ? nullptr : it->second.active;
}

}  // namespace rhinohost

namespace {
// Calls of RhinoApp().ActiveView() from any thread: tests count the polls of a view watcher.
std::atomic<long long> activeViewCalls{0};
}  // namespace

#if NIMB_RHINO_VERSION >= 8
CRhinoView* CRhinoDoc::ActiveView() const { return rhinohost::activeView(this); }
#endif

CRhinoView* CRhinoApp::ActiveView() const {
  // Counts calls from every thread; relaxed order is enough because only the total is read.
  activeViewCalls.fetch_add(1, std::memory_order_relaxed);
  return rhinohost::activeView(ActiveDoc());
}

namespace rhinohost {

long long activeViewCallCount() { return activeViewCalls.load(std::memory_order_relaxed); }

CRhinoView* createView(CRhinoDoc* doc, const ON_Viewport& camera, int width, int height) {
  win32host::requireUiThread("rhinohost::createView");
  if (doc == nullptr) return nullptr;
  // The view is built before the lock is taken, because its constructor locks the same mutex for
  // its serial.
  auto view = std::make_unique<CRhinoView>(doc, camera, width, height);
  CRhinoView* raw = view.get();
  std::lock_guard lock(state().mutex);
  DocViews& dv = state().byDoc[doc->RuntimeSerialNumber()];
  dv.views.push_back(std::move(view));
  // Only a document's first view becomes active by itself; later views need setActiveView.
  if (dv.active == nullptr) dv.active = raw;
  return raw;
}

// Accepts null or any view and creates the document's entry if needed.
void setActiveView(CRhinoDoc* doc, CRhinoView* view) {
  win32host::requireUiThread("rhinohost::setActiveView");
  if (doc == nullptr) return;
  std::lock_guard lock(state().mutex);
  state().byDoc[doc->RuntimeSerialNumber()].active = view;
}

// Raw pointers in creation order. The views stay owned by the state.
std::vector<CRhinoView*> views(const CRhinoDoc* doc) {
  std::vector<CRhinoView*> out;
  if (doc == nullptr) return out;
  std::lock_guard lock(state().mutex);
  auto it = state().byDoc.find(doc->RuntimeSerialNumber());
  if (it == state().byDoc.end()) return out;
  for (auto& v : it->second.views) out.push_back(v.get());
  return out;
}

}  // namespace rhinohost
