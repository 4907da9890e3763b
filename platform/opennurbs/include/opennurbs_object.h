#pragma once

#include <memory>
#include <vector>

#include "opennurbs_uuid.h"

class ON_UserData;

// Base of every openNURBS object; the plug-in object derives from it too.
class ON_Object {
 public:
  ON_Object() = default;
  ON_Object(const ON_Object&) = default;
  ON_Object& operator=(const ON_Object&) = default;
  virtual ~ON_Object() = default;

  // The attached user data with that id (ON_UserData::m_userdata_uuid), or null. Copies of an
  // object share its user data: to change it, purge and attach new user data.
  ON_UserData* GetUserData(const ON_UUID& userDataId) const;
  // Takes the user data. False, taking nothing, for null or when data with that id is attached.
  bool AttachUserData(ON_UserData* userData);
  // Drops all user data of this object (copies keep theirs).
  void PurgeUserData() { m_userData.clear(); }

 private:
  std::vector<std::shared_ptr<ON_UserData>> m_userData;
};
