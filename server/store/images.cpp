/*
 * Stores an uploaded image as one row and finds it again by name, with absence reported as an
 * empty optional and not as an error.
 */
#include "store/images.hpp"

namespace pelorant::store::images {

void insert(Connection& db, const ImageRow& row) {
  Statement s =
      db.prepare("INSERT INTO images (name, content_type, bytes, filename, created_at) VALUES (?1, ?2, ?3, ?4, ?5)");
  s.bind(1, row.name).bind(2, row.contentType).bindBlob(3, row.bytes).bind(4, row.filename).bind(5, row.createdAt);
  s.run();
}

std::optional<ImageRow> find(Connection& db, std::string_view name) {
  Statement s = db.prepare("SELECT name, content_type, bytes, filename, created_at FROM images WHERE name = ?1");
  s.bind(1, name);
  if (!s.step()) return std::nullopt;
  // The bytes are copied into the row while the statement is still on it, because SQLite's column
  // memory does not outlast that.
  const auto bytes = s.blob(2);
  return ImageRow{std::string(s.text(0)), std::string(s.text(1)), {bytes.begin(), bytes.end()}, std::string(s.text(3)),
                  std::string(s.text(4))};
}

}  // namespace pelorant::store::images
