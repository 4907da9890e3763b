// The renderer project's metadata as the plug-in reads it through the renderer library: the
// library's bounded buffer, then the plug-in's reading of the plug-in info and its version.
#include <cstddef>
#include <cstdint>
#include <string>

#include "NimbPlugin.h"
#include "nimbClient.h"
#include "nimbLogger.h"
#include "nimbPluginRecorder.h"
#include "textConvert.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The plug-in's log lines are still formatted but go nowhere: a refused text is logged whole,
  // and a long run must not fill a disk with them.
  static const bool quiet = (shutdownLogger(), true);
  (void)quiet;
  // Offline, with the library's record of calls and sessions cleared for every input (the
  // library keeps both until a reset), so a long run keeps its memory flat.
  nimbrecorder::reset();
  const std::string text(reinterpret_cast<const char*>(data), size);
  nimbrecorder::setMetaData(utf8ToWide(text));
  NimbSession session = CreateSession();
  NimbClient::getNimbProjectMetaData(session);
  DestroySession(session);
  VersionNumber version;
  parseVersionNumber(version, text.data(), text.data() + text.size());
  return 0;
}
