# Writes the build settings shared with the UI (build-settings.json, overridable by
# PELORANT_CLOUD_URL) as a C++ header, touching it only when a value changed.
# Usage: cmake -DROOT=<repository> -DOUT=<header> -P build_settings.cmake
execute_process(
  COMMAND node ${ROOT}/scripts/build-settings.mjs cloudBaseUrl
  OUTPUT_VARIABLE cloud_url
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR cloud_url STREQUAL "")
  message(FATAL_ERROR "build settings: `node scripts/build-settings.mjs cloudBaseUrl` failed")
endif()
if(NOT cloud_url MATCHES "^https?://[A-Za-z0-9.:-]+$")
  message(FATAL_ERROR "build settings: the cloud base URL \"${cloud_url}\" must be an origin such as https://cloud.example.com")
endif()
set(content "// Generated from build-settings.json (and PELORANT_CLOUD_URL); do not edit.
#pragma once

#include <string_view>

namespace pelorant::host {

/// The cloud service's origin, the same value the UI is built with.
inline constexpr std::string_view kCloudBaseUrl = \"${cloud_url}\";

}  // namespace pelorant::host
")
set(old "")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL content)
  file(WRITE ${OUT} "${content}")
endif()
