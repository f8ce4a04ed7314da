#pragma once
// The application's own state: whether first-run set-up has been completed.

#include "store/database.hpp"
#include "support/json.hpp"

#include <string>

namespace pelorant::service {

class AppStateService {
 public:
  explicit AppStateService(store::Database& db) : db_(db) {}
  /// {"firstLaunch": true until set-up completes, "setupComplete", "cloudUserId"}.
  std::string status();
  /// Records that set-up is complete, with the optional {cloudUserId}.
  std::string completeSetup(const Json& body);

 private:
  store::Database& db_;
};

}  // namespace pelorant::service
