// User data lists of openNURBS objects.
#include "opennurbs.h"

// Linear scan in attach order; the first entry whose id matches wins, and null means no entry has
// that id.
ON_UserData* ON_Object::GetUserData(const ON_UUID& userDataId) const {
  for (const auto& ud : m_userData) {
    if (ud->m_userdata_uuid == userDataId) return ud.get();
  }
  return nullptr;
}

bool ON_Object::AttachUserData(ON_UserData* userData) {
  // Null and an id already attached are refused, so each id is attached at most once.
  if (userData == nullptr || GetUserData(userData->m_userdata_uuid) != nullptr) return false;
  m_userData.emplace_back(userData);
  return true;
}
