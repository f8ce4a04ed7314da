#pragma once
// The application's own settings: a few named values.

#include "store/sqlite.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace pelorant::store::settings {

std::optional<std::string> get(Connection& db, std::string_view key);
void put(Connection& db, std::string_view key, std::string_view value);

}  // namespace pelorant::store::settings
