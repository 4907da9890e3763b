// The session controller: owns the renderer session and runs the sync commands.
// User-interface thread only, except where a member says otherwise.
#pragma once

#include <string>

class NimbClient {
 public:
  // The renderer's version text (UTF-8), "" when it has none. Does not create the controller,
  // so start-up may ask before any sync command ran. Any thread.
  static std::string getRenderVersion();
  // The renderer's client id (narrow). Does not create the controller. Any thread.
  static std::string getCid();
};
