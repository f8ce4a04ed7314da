// The AI chats' helpers: forwarding to the model server, and the user's local files.

#include "http/routes.hpp"
#include "service/errors.hpp"
#include "service/local_files.hpp"
#include "service/model_server.hpp"

namespace pelorant::http {

namespace {

void forward(const httplib::Request& req, httplib::Response& res, service::ModelOperation operation) {
  const auto address = service::parseModelServerAddress(req.get_param_value("url"));
  if (operation == service::ModelOperation::Chat) jsonBody(req);  // only JSON is passed on
  auto answer = service::forwardToModelServer(address, operation, req.body);
  res.status = answer.status;
  res.set_content(std::move(answer.body), answer.contentType);
}

}  // namespace

void toolRoutes(httplib::Server& server, Context&) {
  server.Get("/api/ollama/tags", [](const httplib::Request& req, httplib::Response& res) {
    forward(req, res, service::ModelOperation::Tags);
  });
  server.Post("/api/ollama/chat", [](const httplib::Request& req, httplib::Response& res) {
    forward(req, res, service::ModelOperation::Chat);
  });

  server.Get("/api/local-files", [](const httplib::Request& req, httplib::Response& res) {
    const bool file = req.has_param("path");
    const bool folder = req.has_param("scan");
    if (file == folder) throw service::badRequest("Give either path (a file to read) or scan (a folder to list)");
    answer(res, file ? service::readLocalFile(req.get_param_value("path"))
                     : service::scanLocalFolder(req.get_param_value("scan")));
  });
}

}  // namespace pelorant::http
