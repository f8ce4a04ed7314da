// The window's permission set: which calls pass, which are refused, and the scopes of the
// HTTP client, the child-process facility and the system opener.
#include "bridge/permissions.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace pelorant::host::bridge {
namespace {

struct Case {
  const char* operation;
  const char* args;
  const char* refusal;  // nullptr: allowed; else a part of the refusal text
};

TEST(PermissionSet, AllowsWhatItGrantsWithinTheScopes) {
  const PermissionSet permissions = testing::appPermissions();
  const Case cases[] = {
      // Granted without a scope.
      {"store:load", R"({"path":"auth.json"})", nullptr},
      {"store:save", R"({"rid":1})", nullptr},
      {"event:listen", R"({"event":"x"})", nullptr},
      {"resources:close", R"({"rid":1})", nullptr},
      {"app:version", "{}", nullptr},
      {"window:title", "{}", nullptr},
      {"path:join", R"({"paths":["a"]})", nullptr},
      // Not granted at all.
      {"fs:read_file", R"({"path":"/etc/passwd"})", "\"fs:read_file\" is not allowed"},
      {"window:close", "{}", "is not allowed"},
      {"window:set_title", R"({"title":"x"})", "is not allowed"},
      {"process:kill", R"({"pid":1})", "is not allowed"},
      {"shell:open", R"({"path":"https://x/"})", "is not allowed"},
      {"", "{}", "is not allowed"},
      // HTTP client: the local server and the cloud service only.
      {"http:send", R"({"url":"http://localhost:3456/api/projects"})", nullptr},
      {"http:send", R"({"url":"http://localhost:3456"})", nullptr},
      {"http:send", R"({"url":"https://cloud.example.com/api/auth/get-session"})", nullptr},
      {"http:send", R"({"url":"https://cloud.example.com"})", nullptr},
      {"http:send", R"({"url":"http://localhost:3457/"})", "outside the allowed URLs"},
      {"http:send", R"({"url":"http://localhost:34567/"})", "outside the allowed URLs"},
      {"http:send", R"({"url":"http://127.0.0.1:3456/"})", "outside the allowed URLs"},
      {"http:send", R"({"url":"http://localhost:3456@evil.example/"})", "outside the allowed URLs"},
      {"http:send", R"({"url":"https://cloud.example.com.evil.example/"})", "outside the allowed URLs"},
      {"http:send", R"({"url":"https://cloud.example.com@evil.example/"})", "outside the allowed URLs"},
      {"http:send", R"({"url":"http://cloud.example.com/"})", "outside the allowed URLs"},
      {"http:send", R"({"url":" http://localhost:3456/"})", "outside the allowed URLs"},
      {"http:send", R"({"url":"file:///etc/passwd"})", "outside the allowed URLs"},
      {"http:send", R"({"url":42})", "the argument \"url\" must be a string"},
      {"http:send", "{}", "the argument \"url\" must be a string"},
      {"http:read_body", R"({"requestId":"r"})", nullptr},
      // Child processes: the bundled local server only, with any arguments.
      {"process:spawn", R"({"program":"desktop-server","args":["--port","1"]})", nullptr},
      {"process:execute", R"({"program":"desktop-server"})", nullptr},
      {"process:spawn", R"({"program":"/bin/sh","args":["-c","id"]})", "only the bundled desktop-server"},
      {"process:spawn", R"({"program":"./desktop-server"})", "only the bundled desktop-server"},
      {"process:spawn", R"({"program":"../desktop-server"})", "only the bundled desktop-server"},
      {"process:spawn", R"({"program":"desktop-server "})", "only the bundled desktop-server"},
      {"process:spawn", R"({"program":"/usr/bin/desktop-server"})", "only the bundled desktop-server"},
      {"process:execute", "{}", "the argument \"program\" must be a string"},
      // The system opener: http, https, mailto and tel addresses.
      {"opener:open_url", R"({"url":"https://example.com/a?b=c"})", nullptr},
      {"opener:open_url", R"({"url":"http://example.com"})", nullptr},
      {"opener:open_url", R"({"url":"mailto:someone@example.com"})", nullptr},
      {"opener:open_url", R"({"url":"tel:+15551234"})", nullptr},
      {"opener:open_url", R"({"url":"file:///etc/passwd"})", "cannot be opened"},
      {"opener:open_url", R"j({"url":"javascript:alert(1)"})j", "cannot be opened"},
      {"opener:open_url", R"({"url":" https://example.com"})", "cannot be opened"},
      {"opener:open_url", R"({"url":"HTTPS://example.com"})", "cannot be opened"},
      {"opener:open_url", R"({"url":"ftp://example.com"})", "cannot be opened"},
      {"opener:open_url", R"({"url":"-e https://example.com"})", "cannot be opened"},
      {"opener:open_url", R"({"url":"mailto"})", "cannot be opened"},
      {"opener:open_url", R"({"url":""})", "cannot be opened"},
      {"opener:open_url", R"({"url":null})", "the argument \"url\" must be a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + c.args);
    JsonTree args;
    parseJson(args, c.args, "args");
    const auto refusal = permissions.refusal(c.operation, args);
    if (c.refusal == nullptr) {
      EXPECT_FALSE(refusal.has_value()) << *refusal;
    } else {
      ASSERT_TRUE(refusal.has_value());
      EXPECT_NE(refusal->find(c.refusal), std::string::npos) << *refusal;
    }
  }
}

TEST(PermissionSet, GrantsEveryStoreOperationAndTheUiFacilities) {
  const PermissionSet permissions = testing::appPermissions();
  for (const char* operation :
       {"store:load", "store:get_store", "store:get", "store:set", "store:has", "store:delete", "store:clear",
        "store:reset", "store:keys", "store:values", "store:entries", "store:length", "store:reload", "store:save",
        "resources:close", "event:listen", "event:unlisten", "event:emit", "event:emit_to", "opener:open_url"}) {
    EXPECT_TRUE(permissions.grants(operation)) << operation;
  }
  // The host commands are not facility operations: the dispatcher lets them through.
  EXPECT_FALSE(permissions.grants("open_url"));
  EXPECT_FALSE(permissions.grants("configure_claude_code"));
}

}  // namespace
}  // namespace pelorant::host::bridge
