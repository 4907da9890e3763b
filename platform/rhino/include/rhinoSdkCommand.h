#pragma once

#include "opennurbs.h"

class CRhinoDoc;
class CRhinoPlugIn;

class CRhinoCommandContext {
 public:
  explicit CRhinoCommandContext(unsigned int docSerialNumber) : m_rhino_doc_sn(docSerialNumber) {}
  CRhinoDoc* Document() const;
  unsigned int m_rhino_doc_sn = 0;
};

// Base of every command. A command object constructed statically in a module registers itself
// with the host's command table; the host runs it by its English name.
class CRhinoCommand {
 public:
  enum result {
    success = 0,
    cancel = 1,
    nothing = 2,
    failure = 3,
    unknown_command = 4,
    cancel_modeless_dialog = 5,
    exit_rhino = 0x0FFFFFFF
  };

  explicit CRhinoCommand(bool transparent = false, bool doNotRepeat = false, const CRhinoPlugIn* plugIn = nullptr,
                         bool testCommand = false);
  virtual ~CRhinoCommand();
  CRhinoCommand(const CRhinoCommand&) = delete;
  CRhinoCommand& operator=(const CRhinoCommand&) = delete;

  virtual UUID CommandUUID() = 0;
  virtual const wchar_t* EnglishCommandName() = 0;
  virtual const wchar_t* LocalCommandName() const { return nullptr; }
  virtual result RunCommand(const CRhinoCommandContext& context) = 0;
};
