// The catalogue of usage events and their property keys. Every event goes out as "S_" followed
// by its name. The properties are added in the order the catalogue lists them.
#pragma once

#include <chrono>
#include <cstdint>

namespace usage_events {

// Events; the channels each uses: GA alone for "launch" (and "management" from the update
// prompt), both (UsageReporter) for the rest.
constexpr const char* kLaunch = "launch";           // nimb_version
constexpr const char* kExport = "export";           // if_select (bool), group (int), result
constexpr const char* kSyncLight = "sync_light";    // value_number (int): lights sent
constexpr const char* kSyncCamera = "sync_camera";  // value_number (int): named views
constexpr const char* kStatistics = "statistics";   // mesh_number, instance_number (uint), material_uv_edit,
                                                    // map_format (lists), light_number (int),
                                                    // dcclight_type (list), material_uv_channel ("")
constexpr const char* kSyncLive = "sync_live";      // nimb_version, operation start|stop, duration
constexpr const char* kStart = "start";             // nimb_version, operation first_sync|sync|stop, duration
constexpr const char* kSyncOnce = "sync_once";      // sync_once ("")
constexpr const char* kSyncView = "sync_view";      // operation sync|unsync
constexpr const char* kSetting = "setting";         // operation (""), setting ("")
constexpr const char* kManagement = "management";   // operation "upgrade", result success|fail

// Property keys.
constexpr const char* kNimbVersion = "nimb_version";
constexpr const char* kIfSelect = "if_select";
constexpr const char* kGroup = "group";
constexpr const char* kValueNumber = "value_number";
constexpr const char* kMeshNumber = "mesh_number";
constexpr const char* kInstanceNumber = "instance_number";
constexpr const char* kMaterialUvEdit = "material_uv_edit";
constexpr const char* kMapFormat = "map_format";
constexpr const char* kLightNumber = "light_number";
constexpr const char* kDccLightType = "dcclight_type";
constexpr const char* kMaterialUvChannel = "material_uv_channel";
constexpr const char* kOperation = "operation";
constexpr const char* kDuration = "duration";
constexpr const char* kSyncOnceKey = "sync_once";
constexpr const char* kSettingKey = "setting";
constexpr const char* kResult = "result";

// Values of "operation" and "result".
constexpr const char* kOpStart = "start";
constexpr const char* kOpStop = "stop";
constexpr const char* kOpFirstSync = "first_sync";
constexpr const char* kOpSync = "sync";
constexpr const char* kOpUnsync = "unsync";
constexpr const char* kOpUpgrade = "upgrade";
constexpr const char* kResultSuccess = "success";
constexpr const char* kResultFail = "fail";
constexpr const char* kResultCancel = "cancel";

// "duration": the steady clock's difference in nanoseconds / 1e9 * 1000, truncated towards zero.
inline std::int64_t durationMillis(std::chrono::steady_clock::time_point from,
                                   std::chrono::steady_clock::time_point to) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
  return static_cast<std::int64_t>(static_cast<double>(ns) / 1e9 * 1000.0);
}

}  // namespace usage_events
