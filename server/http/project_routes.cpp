// Projects, their sync state, the editor's edge changes and other programs' entity changes.

#include "http/routes.hpp"
#include "service/errors.hpp"
#include "service/projects.hpp"

namespace pelorant::http {

namespace {

constexpr const char* kProject = R"(/api/projects/([^/]+))";

std::string route(const char* tail) { return std::string(kProject) + tail; }

std::optional<bool> dirtyFilter(const httplib::Request& request) {
  if (!request.has_param("dirty")) return std::nullopt;
  const std::string value = request.get_param_value("dirty");
  if (value == "1" || value == "true") return true;
  if (value == "0" || value == "false") return false;
  throw service::badRequest("dirty must be 1 or 0");
}

// "nodes" -> "node", the kind an entity route names.
std::string kindOf(const std::string& plural) { return plural.substr(0, plural.size() - 1); }

}  // namespace

void projectRoutes(httplib::Server& server, Context& context) {
  auto& projects = context.services.projects;

  server.Get("/api/projects", [&](const httplib::Request& req, httplib::Response& res) {
    answer(res, projects.list(dirtyFilter(req)));
  });
  server.Post("/api/projects", [&](const httplib::Request& req, httplib::Response& res) {
    answer(res, projects.create(jsonBody(req)), 201);
  });
  server.Get(kProject, [&](const httplib::Request& req, httplib::Response& res) {
    answer(res, projects.get(pathPart(req, 1)));
  });
  server.Put(kProject, [&](const httplib::Request& req, httplib::Response& res) {
    answer(res, projects.update(pathPart(req, 1), jsonBody(req)));
  });
  server.Delete(kProject, [&](const httplib::Request& req, httplib::Response& res) {
    projects.remove(pathPart(req, 1));
    answer(res, R"({"success":true})");
  });

  server.Get(route("/changes"), [&](const httplib::Request& req, httplib::Response& res) {
    answer(res, projects.changesSince(pathPart(req, 1), req.get_param_value("since")));
  });
  server.Post(route("/upsert-from-cloud"), [&](const httplib::Request& req, httplib::Response& res) {
    answer(res, projects.upsertFromCloud(pathPart(req, 1), jsonBody(req)));
  });
  server.Post(route("/mark-synced"), [&](const httplib::Request& req, httplib::Response& res) {
    requireJsonType(req);
    answer(res, projects.markSynced(pathPart(req, 1)));
  });

  server.Patch(route("/edges/([^/]+)"), [&](const httplib::Request& req, httplib::Response& res) {
    answer(res, projects.patchEdge(pathPart(req, 1), pathPart(req, 2), jsonBody(req)));
  });
  server.Delete(route("/edges/([^/]+)"), [&](const httplib::Request& req, httplib::Response& res) {
    answer(res, projects.deleteEdge(pathPart(req, 1), pathPart(req, 2)));
  });

  server.Post(route("/entities/(nodes|edges|screens)"), [&](const httplib::Request& req, httplib::Response& res) {
    answer(res, projects.createEntity(pathPart(req, 1), kindOf(pathPart(req, 2)), jsonBody(req)), 201);
  });
  server.Patch(route("/entities/(nodes|edges|screens)/([^/]+)"),
               [&](const httplib::Request& req, httplib::Response& res) {
                 answer(res, projects.updateEntity(pathPart(req, 1), kindOf(pathPart(req, 2)), pathPart(req, 3),
                                                   jsonBody(req)));
               });
  server.Delete(route("/entities/(nodes|edges|screens)/([^/]+)"),
                [&](const httplib::Request& req, httplib::Response& res) {
                  answer(res, projects.deleteEntity(pathPart(req, 1), kindOf(pathPart(req, 2)), pathPart(req, 3)));
                });
}

}  // namespace pelorant::http
