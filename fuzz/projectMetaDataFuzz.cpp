// The renderer project's metadata as the plug-in reads it through the renderer library: the
// library's bounded buffer, then the plug-in's reading of the plug-in info and its version.
#include <cstddef>
#include <cstdint>
#include <string>

#include "NimbPlugin.h"
#include "nimbClient.h"
#include "nimbPluginRecorder.h"
#include "textConvert.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool offline = (nimbrecorder::reset(), true);
  (void)offline;
  const std::string text(reinterpret_cast<const char*>(data), size);
  nimbrecorder::setMetaData(utf8ToWide(text));
  NimbSession session = CreateSession();
  NimbClient::getNimbProjectMetaData(session);
  DestroySession(session);
  VersionNumber version;
  parseVersionNumber(version, text.data(), text.data() + text.size());
  return 0;
}
