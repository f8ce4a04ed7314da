#pragma once

#include <string_view>
#include <vector>

namespace pelorant::host::assets {

/// The text of every inline <script> element of an HTML page (one without a src
/// attribute), byte for byte as it stands between the tags: what a script hash covers.
std::vector<std::string_view> inlineScripts(std::string_view html);

}  // namespace pelorant::host::assets
