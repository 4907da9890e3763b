// The renderer library's small questions that need no session: asked by the session controller
// (NimbClient::getCid answers with it) and by the usage reports, which sit below the controller
// and so may not reach it. Any thread (the renderer library answers them without a session).
#pragma once

#include <string>

// This machine's client id for the renderer vendor's services (narrow text, at most 32
// characters), "" when the library has none.
std::string rendererClientId();
