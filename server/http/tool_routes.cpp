// The AI chats' helpers: forwarding to the model server, and the user's local files.

#include "http/routes.hpp"
#include "service/errors.hpp"
#include "service/local_files.hpp"
#include "service/model_server.hpp"

namespace pelorant::http {

namespace {

// Checks the request here; the connection makes the call itself, off the request workers.
void forward(const Request& req, Response& res, service::ModelOperation operation) {
  auto address = service::parseModelServerAddress(req.param("url"));
  if (operation == service::ModelOperation::Chat) jsonBody(req);  // only JSON is passed on
  res.forward = ForwardCall{std::move(address), operation, req.body};
}

}  // namespace

void toolRoutes(Router& router, Context&) {
  router.get("/api/ollama/tags", [](const Request& req, Response& res) {
    forward(req, res, service::ModelOperation::Tags);
  });
  router.post("/api/ollama/chat", [](const Request& req, Response& res) {
    forward(req, res, service::ModelOperation::Chat);
  });

  router.get("/api/local-files", [](const Request& req, Response& res) {
    const bool file = req.hasParam("path");
    const bool folder = req.hasParam("scan");
    if (file == folder) throw service::badRequest("Give either path (a file to read) or scan (a folder to list)");
    answer(res, file ? service::readLocalFile(req.param("path"))
                     : service::scanLocalFolder(req.param("scan")));
  });
}

}  // namespace pelorant::http
