#pragma once

#include <string_view>

namespace pelorant::host::assets {

/// The MIME type of a file of the UI build: by its extension, else by its first bytes,
/// else "application/octet-stream".
std::string_view mimeTypeFor(std::string_view path, std::string_view content);

}  // namespace pelorant::host::assets
