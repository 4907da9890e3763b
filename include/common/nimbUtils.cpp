#include "nimbUtils.h"

#include "rhinoSdk.h"

const wchar_t* plugInDisplayName() { return L"Nimb ZariRida"; }

void printWithPrefix(const char* text) {
  RhinoApp().Print("%s", "Nimb ZariRida: ");
  RhinoApp().Print("%s", text != nullptr ? text : "");
}
