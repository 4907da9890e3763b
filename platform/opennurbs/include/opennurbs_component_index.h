#pragma once

#include "opennurbs_defines.h"

// Names one component (face, vertex...) of an object; a default one names the whole object.
class ON_COMPONENT_INDEX {
 public:
  ON_COMPONENT_INDEX() = default;
  ON_COMPONENT_INDEX(ON::component_index_type type, int index) : m_type(type), m_index(index) {}

  bool IsSet() const { return m_type != ON::component_index_type::invalid_type && m_index >= 0; }
  bool operator==(const ON_COMPONENT_INDEX& o) const { return m_type == o.m_type && m_index == o.m_index; }

  ON::component_index_type m_type = ON::component_index_type::invalid_type;
  int m_index = -1;
};
