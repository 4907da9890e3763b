// Entry points of the Sensors Analytics channel. Both go through one process-wide client
// pointer that nothing in this plug-in sets: with no client, track drops the event and flush
// returns false, and no record is made, stored or sent.
// User-interface thread (the reporters' destruction).
#pragma once

#include <string>

#include "objectNode.h"

namespace sensors_analytics {

struct AnalyticsClient;

// The client; null for the life of the process in this plug-in.
extern AnalyticsClient* client;

// Hands one "track" event to the client; its result is not used.
void track(const std::string& eventName, const PropertiesNode& properties);
// Reads back stored records, then sends batches of 30 until the queue is empty (true) or a batch
// fails (false). False without a client.
bool flush();

}  // namespace sensors_analytics
