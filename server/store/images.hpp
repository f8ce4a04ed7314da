#pragma once
// Uploaded images, kept in the database so they are as durable as the projects that show them.

#include "store/sqlite.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorant::store {

struct ImageRow {
  std::string name;
  std::string contentType;
  std::vector<std::uint8_t> bytes;
  std::string filename;
  std::string createdAt;
};

namespace images {

void insert(Connection& db, const ImageRow& row);
std::optional<ImageRow> find(Connection& db, std::string_view name);

}  // namespace images

}  // namespace pelorant::store
