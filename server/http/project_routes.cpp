// Projects, their sync state, the editor's edge changes and other programs' entity changes.

#include "http/routes.hpp"
#include "service/errors.hpp"
#include "service/projects.hpp"

namespace pelorant::http {

namespace {

// The group stops at a slash and the router matches whole paths, so this pattern alone fits
// /api/projects/p1 but not /api/projects/p1/changes.
constexpr const char* kProject = R"(/api/projects/([^/]+))";

std::string route(const char* tail) { return std::string(kProject) + tail; }

// Three outcomes: no parameter means no filter, a known value filters by it, and anything else
// throws. A bare "?dirty=" is present but empty, so it is refused rather than taken as no filter.
std::optional<bool> dirtyFilter(const Request& request) {
  if (!request.hasParam("dirty")) return std::nullopt;
  const std::string value = request.param("dirty");
  if (value == "1" || value == "true") return true;
  if (value == "0" || value == "false") return false;
  throw service::badRequest("dirty must be 1 or 0");
}

// The change_count a push read, which mark-synced may carry ({"change_count": n}); nothing
// when the body is empty or names none.
std::optional<std::int64_t> pushedCount(const Request& request) {
  // Tested before jsonBody, which refuses an empty body; here an empty one is allowed.
  if (request.body.empty()) return std::nullopt;
  const JsonTree body = jsonBody(request);
  if (!body.IsObject()) throw service::badRequest("The request body must be a JSON object");
  return service::optionalCount(body, "change_count");
}

// "nodes" -> "node", the kind an entity route names.
std::string kindOf(const std::string& plural) { return plural.substr(0, plural.size() - 1); }

}  // namespace

// The handlers run long after this function has returned. What they capture by reference is the
// project service itself, not a local copy, so it must outlive the router.
void projectRoutes(Router& router, Context& context) {
  auto& projects = context.services.projects;

  router.get("/api/projects", [&](const Request& req, Response& res) {
    answer(res, projects.list(dirtyFilter(req)));
  });
  router.post("/api/projects", [&](const Request& req, Response& res) {
    answer(res, projects.create(jsonBody(req)), 201);
  });
  router.get(kProject, [&](const Request& req, Response& res) {
    answer(res, projects.get(pathPart(req, 1)));
  });
  router.put(kProject, [&](const Request& req, Response& res) {
    answer(res, projects.update(pathPart(req, 1), jsonBody(req)));
  });
  // The success text is written only after remove returns; if it throws, no answer is filled in
  // here.
  router.del(kProject, [&](const Request& req, Response& res) {
    projects.remove(pathPart(req, 1));
    answer(res, R"({"success":true})");
  });

  // A request without "since" passes "" on to the service.
  router.get(route("/changes"), [&](const Request& req, Response& res) {
    answer(res, projects.changesSince(pathPart(req, 1), req.param("since")));
  });
  router.post(route("/upsert-from-cloud"), [&](const Request& req, Response& res) {
    answer(res, projects.upsertFromCloud(pathPart(req, 1), jsonBody(req)));
  });
  router.post(route("/mark-synced"), [&](const Request& req, Response& res) {
    // Checked here because pushedCount returns before jsonBody when the body is empty, which would
    // let a request without the JSON type through.
    requireJsonType(req);
    answer(res, projects.markSynced(pathPart(req, 1), pushedCount(req)));
  });

  router.patch(route("/edges/([^/]+)"), [&](const Request& req, Response& res) {
    answer(res, projects.patchEdge(pathPart(req, 1), pathPart(req, 2), jsonBody(req)));
  });
  router.del(route("/edges/([^/]+)"), [&](const Request& req, Response& res) {
    answer(res, projects.deleteEdge(pathPart(req, 1), pathPart(req, 2)));
  });

  // The alternation limits group 2 to three plurals, and kindOf depends on that: it just cuts the
  // last letter, "screens" to "screen". A new kind whose plural does not simply add one letter
  // would need more than a change of pattern.
  router.post(route("/entities/(nodes|edges|screens)"), [&](const Request& req, Response& res) {
    answer(res, projects.createEntity(pathPart(req, 1), kindOf(pathPart(req, 2)), jsonBody(req)), 201);
  });
  // For /api/projects/p1/entities/nodes/n7 the groups are "p1", "nodes" and "n7", and the service
  // is given "p1", "node", "n7".
  router.patch(route("/entities/(nodes|edges|screens)/([^/]+)"),
               [&](const Request& req, Response& res) {
                 answer(res, projects.updateEntity(pathPart(req, 1), kindOf(pathPart(req, 2)), pathPart(req, 3),
                                                   jsonBody(req)));
               });
  router.del(route("/entities/(nodes|edges|screens)/([^/]+)"),
                [&](const Request& req, Response& res) {
                  answer(res, projects.deleteEntity(pathPart(req, 1), kindOf(pathPart(req, 2)), pathPart(req, 3)));
                });
}

}  // namespace pelorant::http
