// Decision trees of a project.

#include "http/routes.hpp"
#include "service/trees.hpp"

namespace pelorant::http {

void treeRoutes(httplib::Server& server, Context& context) {
  auto& trees = context.services.trees;
  static constexpr const char* kTrees = R"(/api/projects/([^/]+)/decision-trees)";
  static constexpr const char* kTree = R"(/api/projects/([^/]+)/decision-trees/([^/]+))";

  server.Get(kTrees, [&](const httplib::Request& req, httplib::Response& res) {
    answer(res, trees.list(pathPart(req, 1)));
  });
  server.Post(kTrees, [&](const httplib::Request& req, httplib::Response& res) {
    answer(res, trees.create(pathPart(req, 1), jsonBody(req)), 201);
  });
  server.Get(kTree, [&](const httplib::Request& req, httplib::Response& res) {
    answer(res, trees.get(pathPart(req, 1), pathPart(req, 2)));
  });
  server.Delete(kTree, [&](const httplib::Request& req, httplib::Response& res) {
    trees.remove(pathPart(req, 1), pathPart(req, 2));
    answer(res, R"({"success":true})");
  });
}

}  // namespace pelorant::http
