// Rhino 7: the named views are walked until the document answers no view; the event counts the
// views found.
#include "nimbSceneSender.h"
#include "nimbScenes.h"
#include "rhinoSdk.h"

int addNamedViewScenes(NimbSession session, const CRhinoDocProperties& properties, float unitScale) {
  int found = 0;
  for (const ON_3dmView* view = properties.NamedView(0); view != nullptr; view = properties.NamedView(++found)) {
    addNamedViewScene(session, *view, unitScale);
  }
  return found;
}
