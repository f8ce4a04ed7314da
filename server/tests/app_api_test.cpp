// The server's health and the application's first-run state, over real HTTP.

#include "harness.hpp"

#include <gtest/gtest.h>

namespace pelorant::testing {
namespace {

// Two servers are started because the version comes from the process environment: one is given a
// version, the other shows the fallback 0.0.0.
TEST(AppApi, HealthReportsTheVersionFromTheEnvironment) {
  ServerProcess versioned({.env = {{"PELORANT_APP_VERSION", "4.3.0"}}});
  EXPECT_EQ(str(Api(versioned.port()).get("/health").json(), "version"), "4.3.0");
  ServerProcess plain;
  const JsonTree health = Api(plain.port()).get("/health").json();
  EXPECT_EQ(str(health, "version"), "0.0.0");
  EXPECT_EQ(str(health, "status"), "ok");
}

// Runs three servers one after the other on the same data folder, so what carries over between
// them can only come from disk. The inner blocks end each server before the next one starts.
TEST(AppApi, TheFirstLaunchLastsUntilSetUpCompletesAcrossRestarts) {
  TempDir dir;
  {
    ServerProcess server({.dataDir = dir.path() / "data"});
    Api api(server.port());
    EXPECT_TRUE(api.get("/api/app/status").json()["firstLaunch"].GetBool());
    // A restart before set-up completes is still the first launch.
  }
  {
    ServerProcess server({.dataDir = dir.path() / "data"});
    Api api(server.port());
    EXPECT_TRUE(api.get("/api/app/status").json()["firstLaunch"].GetBool());
    // A user id must be a string: the number 7 is refused, and the check after it makes sure the
    // refusal did not complete the set-up.
    EXPECT_EQ(api.post("/api/app/setup-complete", R"({"cloudUserId":7})").status, 400);
    EXPECT_TRUE(api.get("/api/app/status").json()["firstLaunch"].GetBool());
    const Reply done = api.post("/api/app/setup-complete", R"({"cloudUserId":"desktop-user"})");
    // Stops the test here on failure, since the checks below depend on a completed set-up.
    ASSERT_EQ(done.status, 200) << done.body;
    EXPECT_FALSE(api.get("/api/app/status").json()["firstLaunch"].GetBool());
  }
  ServerProcess server({.dataDir = dir.path() / "data"});
  const JsonTree status = Api(server.port()).get("/api/app/status").json();
  // Both the finished state and the user id must survive the restart.
  EXPECT_FALSE(status["firstLaunch"].GetBool());
  EXPECT_EQ(str(status, "cloudUserId"), "desktop-user");
}

}  // namespace
}  // namespace pelorant::testing
