/*
 * Keeps named text values in the settings table, one row per key; get returns nullopt for a key
 * never stored.
 */
#include "store/settings.hpp"

namespace pelorant::store::settings {

std::optional<std::string> get(Connection& db, std::string_view key) {
  Statement s = db.prepare("SELECT value FROM settings WHERE key = ?1");
  s.bind(1, key);
  if (!s.step()) return std::nullopt;
  return std::string(s.text(0));
}

void put(Connection& db, std::string_view key, std::string_view value) {
  // The upsert overwrites an existing key's value instead of failing on it.
  Statement s = db.prepare(
      "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = excluded.value");
  s.bind(1, key).bind(2, value).run();
}

}  // namespace pelorant::store::settings
