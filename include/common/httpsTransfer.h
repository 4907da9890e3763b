// What every transfer that leaves the plug-in shares: libcurl's one-time set-up, and the rule
// that requests go over https only, with the server's certificate and host name verified.
//
// Threads: initCurlOnce and isHttpsAddress may be called from any thread; requireVerifiedHttps
// acts on one handle, owned by the calling thread.
#pragma once

#include <curl/curl.h>

#include <string>

// libcurl's global set-up, done once before the first transfer (it is not thread-safe itself).
void initCurlOnce();

// True for an absolute "https://" address with a host, as libcurl itself reads it.
bool isHttpsAddress(const std::string& url);

// Limits the transfer on `handle` to https, redirects included, with the peer's certificate and
// its host name always verified. A non-empty `authorityFile` (PEM) takes the place of the
// system's trusted authorities: a service with an authority of its own is trusted through a
// setting, never by switching verification off.
void requireVerifiedHttps(CURL* handle, const std::string& authorityFile);
