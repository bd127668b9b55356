// Debugger output (OutputDebugString).
//
// The text goes to the debug sink. The default sink writes it to stderr as it stands (no line
// break is added, as on Windows) only while debug output is on: off by default, on when the
// environment holds QIRO_DEBUG=1 at the first call, or after SetDebugOutputEnabled(true).
// Tests install a sink of their own, which receives every text whatever that setting says.
// Wide texts reach the sink as UTF-8; narrow texts byte for byte.
#pragma once

#include <functional>
#include <string>

#include "platform/wintypes.h"

namespace win {

using DebugSink = std::function<void(const std::string& text)>;

// Installs a sink (an empty one restores the default) and answers the previous one.
// Sinks may be called from any thread, concurrently.
DebugSink SetDebugSink(DebugSink sink);
bool DebugOutputEnabled();
void SetDebugOutputEnabled(bool enabled);

void OutputDebugStringW(LPCWSTR text);
void OutputDebugStringA(LPCSTR text);
inline void OutputDebugString(LPCWSTR text) { OutputDebugStringW(text); }
inline void OutputDebugString(LPCSTR text) { OutputDebugStringA(text); }

}  // namespace win
