#pragma once

#include <map>
#include <string>
#include <variant>

#include "opennurbs.h"

// The value of a content field.
class CRhRdkVariant {
 public:
  CRhRdkVariant() = default;
  CRhRdkVariant(bool b) : m_value(b) {}
  CRhRdkVariant(double d) : m_value(d) {}
  CRhRdkVariant(const wchar_t* s) : m_value(std::wstring(s ? s : L"")) {}
  bool AsBool() const;
  double AsDouble() const;
  ON_wString AsString() const;

 private:
  std::variant<std::monostate, bool, double, std::wstring> m_value;
};

class CRhRdkContentField {
 public:
  CRhRdkContentField(const wchar_t* name, const CRhRdkVariant& value) : m_name(name), m_value(value) {}
  const ON_wString& InternalName() const { return m_name; }
  CRhRdkVariant Value() const { return m_value; }

 private:
  ON_wString m_name;
  CRhRdkVariant m_value;
};

// The named parameters of a content.
class CRhRdkContentFields {
 public:
  // The field with that internal name, or null.
  const CRhRdkContentField* FindField(const wchar_t* name) const;
  void Set(const wchar_t* name, const CRhRdkVariant& value);

 private:
  std::map<std::wstring, CRhRdkContentField> m_fields;
};

// Base of every render content (materials, textures). Contents are made and filled on the
// user-interface thread; afterwards every const member may be read from any thread.
class CRhRdkContent {
 public:
  // The amount and switch of one texture channel of a material.
  struct TextureChannelInfo {
    double m_dAmount = 100.0;  // percent
    bool m_bOn = true;
  };

  CRhRdkContent() = default;
  virtual ~CRhRdkContent() = default;
  CRhRdkContent(const CRhRdkContent&) = delete;
  CRhRdkContent& operator=(const CRhRdkContent&) = delete;

  const ON_UUID& InstanceId() const { return m_instanceId; }
  const ON_wString& InstanceName() const { return m_instanceName; }
  const CRhRdkContentFields& Fields() const { return m_fields; }

  // Stand-in setters.
  void SetInstanceId(const ON_UUID& id) { m_instanceId = id; }
  void SetInstanceName(const wchar_t* name) { m_instanceName = ON_wString(name); }
  CRhRdkContentFields& FieldsForEditing() { return m_fields; }

 private:
  ON_UUID m_instanceId = ON_CreateId();
  ON_wString m_instanceName;
  CRhRdkContentFields m_fields;
};

// An id with the RDK's text form: upper-case 8-4-4-4-12, the same as ON_UuidToString.
class CRhRdkUuid : public ON_UUID {
 public:
  CRhRdkUuid(const ON_UUID& id) : ON_UUID(id) {}
  // The first length characters of the 36-character text (all of it for 36 or more).
  ON_wString String(int length = 36) const;
};
