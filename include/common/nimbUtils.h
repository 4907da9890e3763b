// Small helpers shared by every part of the plug-in.
#pragma once

#include <functional>
#include <utility>

// Caption of the plug-in's own message boxes.
const wchar_t* plugInDisplayName();

// Prints "Nimb ZariRida: " and the text on the command line (user-interface thread). The text
// is printed as it is, never read as a format.
void printWithPrefix(const char* text);
// Prints "Nimb ZariRida: ", the line and a line break on the command line (user-interface thread).
void printLineWithPrefix(const wchar_t* line);

// Runs its action when the scope ends, unless disarmed. The action must not throw.
struct ScopeExitAction {
  std::function<void()> action;
  bool armed = true;

  explicit ScopeExitAction(std::function<void()> a) : action(std::move(a)) {}
  ScopeExitAction(const ScopeExitAction&) = delete;
  ScopeExitAction& operator=(const ScopeExitAction&) = delete;
  ~ScopeExitAction() {
    if (armed && action) action();
  }
};
