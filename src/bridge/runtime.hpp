#pragma once

#include <string_view>

namespace pelorant::host::bridge {

/// The script injected into the app's pages before their own (bridge/runtime.js, embedded
/// at build time): window.__PELORANT_HOST__ and the link interceptor.
std::string_view runtimeScript();

/// The name page scripts post bridge messages under (window.webkit.messageHandlers.<name>).
inline constexpr std::string_view kChannelName = "pelorant";

}  // namespace pelorant::host::bridge
