#pragma once

// Base of every openNURBS object; the plug-in object derives from it too.
class ON_Object {
 public:
  ON_Object() = default;
  ON_Object(const ON_Object&) = default;
  ON_Object& operator=(const ON_Object&) = default;
  virtual ~ON_Object() = default;
};
