// libcurl's verbose output, off unless asked for.
//
// The transfers never print libcurl's verbose lines to the console. For a tester, the
// debugon.ini setting [debugconf] curlverbose=1 (or a sink set by a test) turns them on and
// routes them to a debug sink, with every secret masked first: the values of Cookie and
// Set-Cookie header lines and the password of the FTP PASS command.
#pragma once

#include <curl/curl.h>

#include <functional>
#include <string>

namespace core {

using CurlDebugSink = std::function<void(const std::string& text)>;

// Sets a sink that receives the masked verbose text of every transfer (a null sink goes back
// to the debugon.ini setting, whose sink is standard error).
void SetCurlDebugSink(CurlDebugSink sink);

// Sets CURLOPT_VERBOSE on the handle: 0, or 1 with the masking debug callback when verbose
// output is asked for. Call after every curl_easy_reset. A sink that throws sets *failed
// (when given): the owner of the transfer decides what that means.
void ConfigureCurlDebug(CURL* curl, bool* failed = nullptr);

// The text with the values of Cookie and Set-Cookie lines and the FTP password replaced by
// "***" (lines are matched without regard to case).
std::string MaskCurlSecrets(const std::string& text);

}  // namespace core
