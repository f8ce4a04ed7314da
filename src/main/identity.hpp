#pragma once
// Who the app is, compiled in.

#include "platform/webview.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace pelorant::host {

inline constexpr std::string_view kProductName = "Pelorant";
inline constexpr std::string_view kBundleIdentifier = "com.pelorant.desktop";
inline constexpr std::string_view kDescription = "Pelorant Desktop — visual data architecture tool";
inline constexpr std::string_view kPackageName = "pelorant-desktop";
/// The version as the build gives it (the project's version).
inline constexpr std::string_view kVersionText = PELORANT_APP_VERSION;

struct SemanticVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
  /// "major.minor.patch".
  std::string text() const;
};

/// "4.3.0" -> {4, 3, 0}; nothing for anything else (no pre-release or build parts, no
/// leading zeros, no signs).
std::optional<SemanticVersion> parseSemanticVersion(std::string_view text);

/// The app's version, parsed from kVersionText.
SemanticVersion appVersion();

/// The identity the platform layer shows (About, automation).
platform::AppIdentity appIdentity();

}  // namespace pelorant::host
