// Decision trees of a project.

#include "http/routes.hpp"
#include "service/trees.hpp"

namespace pelorant::http {

void treeRoutes(Router& router, Context& context) {
  auto& trees = context.services.trees;
  // Whole-path matching keeps the two patterns apart: a path ending in /decision-trees fits only
  // the first, while /decision-trees/t1 fits only the second, with "t1" as group 2.
  static constexpr const char* kTrees = R"(/api/projects/([^/]+)/decision-trees)";
  static constexpr const char* kTree = R"(/api/projects/([^/]+)/decision-trees/([^/]+))";

  router.get(kTrees, [&](const Request& req, Response& res) {
    answer(res, trees.list(pathPart(req, 1)));
  });
  router.post(kTrees, [&](const Request& req, Response& res) {
    answer(res, trees.create(pathPart(req, 1), jsonBody(req)), 201);
  });
  router.get(kTree, [&](const Request& req, Response& res) {
    answer(res, trees.get(pathPart(req, 1), pathPart(req, 2)));
  });
  // remove gives no text to pass on, so a fixed answer follows once it has returned without
  // throwing.
  router.del(kTree, [&](const Request& req, Response& res) {
    trees.remove(pathPart(req, 1), pathPart(req, 2));
    answer(res, R"({"success":true})");
  });
}

}  // namespace pelorant::http
