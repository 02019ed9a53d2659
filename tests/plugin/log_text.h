// The log feature of the tests' hosts: what the plugin or its UI logs is
// added to a text that the tests read, the feature's handle.
#pragma once

#include <lv2/log/log.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace thudly::lv2 {

inline int LogVPrintf(LV2_Log_Handle text, LV2_URID, const char* format, va_list args) {
  char line[4096];
  const int n = std::vsnprintf(line, sizeof line, format, args);
  static_cast<std::string*>(text)->append(line);
  return n;
}

inline int LogPrintf(LV2_Log_Handle text, LV2_URID type, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = LogVPrintf(text, type, format, args);
  va_end(args);
  return n;
}

// The feature's data, logging into `text`.
inline LV2_Log_Log LogInto(std::string& text) { return {&text, LogPrintf, LogVPrintf}; }

}  // namespace thudly::lv2
