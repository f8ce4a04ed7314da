/*
 * Keeps the set-up state as two settings in the database and reports it as JSON. There is no
 * separate "done" flag: completeSetup stores a time, and status takes the presence of that time as
 * completion.
 */
#include "service/app_state.hpp"

#include "service/errors.hpp"
#include "service/json_text.hpp"
#include "service/time.hpp"
#include "store/settings.hpp"

namespace pelorant::service {

namespace {

constexpr std::string_view kSetupCompletedAt = "setup_completed_at";
constexpr std::string_view kCloudUserId = "cloud_user_id";

}  // namespace

std::string AppStateService::status() {
  const auto [completedAt, userId] = db_.read([](store::Connection& c) {
    return std::make_pair(store::settings::get(c, kSetupCompletedAt), store::settings::get(c, kCloudUserId));
  });
  JsonText out;
  out.beginObject()
      .member("firstLaunch", !completedAt.has_value())
      .member("setupComplete", completedAt.has_value())
      .member("setupCompletedAt", completedAt)
      .member("cloudUserId", userId)
      .endObject();
  return out.take();
}

std::string AppStateService::completeSetup(const Json& body) {
  if (!body.IsObject()) throw badRequest("The request body must be a JSON object");
  const Json* userId = member(body, "cloudUserId");
  // Absent and null are both accepted and leave the stored id as it was. A number, say, throws
  // here, before anything is written.
  if (userId != nullptr && !userId->IsNull() && !userId->IsString()) throw badRequest("cloudUserId must be a string");
  // Formatted once, so the time stored and the time answered are the same.
  const std::string at = formatTime(nowMs());
  db_.write([&](store::Write& w) {
    store::settings::put(w.connection(), kSetupCompletedAt, at);
    if (userId != nullptr && userId->IsString()) store::settings::put(w.connection(), kCloudUserId, view(*userId));
  });
  JsonText out;
  out.beginObject().member("success", true).member("setupCompletedAt", at).endObject();
  return out.take();
}

}  // namespace pelorant::service
