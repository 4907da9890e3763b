// The scene the renderer stand-in holds: everything its clients delivered, as JSON.
// Not thread-safe by itself; the server serialises access.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace nimbrender {

class RenderScene {
 public:
  RenderScene();
  // Applies one delivered batch of operations in order. Unknown operations are counted in
  // "ignoredOps" and skipped, so a newer library does not break an older renderer.
  // Returns the number of operations applied.
  int apply(const std::string& session, const std::string& channel, const nlohmann::json& ops);
  // The same for a delta that arrives an operation at a time: each is applied as it comes (false,
  // and counted in "ignoredOps", for one that is unknown or malformed), with its brief added to
  // `log`; the delivery is counted and logged at its end.
  bool applyOperation(const std::string& session, const nlohmann::json& op, nlohmann::json& log);
  void endDelivery(const std::string& channel, nlohmann::json log);
  // Facts a client states about itself (plug-in info, client tag, model file).
  void setClientInfo(const std::string& key, const nlohmann::json& value);
  const nlohmann::json& data() const { return scene_; }

 private:
  // Deliveries kept in "deliveryLog" (the oldest are dropped).
  static constexpr std::size_t kDeliveryLogLength = 500;
  void applyOne(const std::string& session, const nlohmann::json& op);
  static nlohmann::json brief(const nlohmann::json& op);
  nlohmann::json scene_;
};

}  // namespace nimbrender
