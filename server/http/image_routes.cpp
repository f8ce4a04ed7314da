// Uploaded images and the image of a screen.

#include "http/routes.hpp"
#include "model/document.hpp"
#include "service/errors.hpp"
#include "service/images.hpp"
#include "service/projects.hpp"

namespace pelorant::http {

namespace {

void sendImage(Response& res, const service::Image& image, const char* cacheControl) {
  res.setHeader("Cache-Control", cacheControl);
  res.setContent(std::string(reinterpret_cast<const char*>(image.bytes.data()), image.bytes.size()), image.contentType);
}

// The stored address of a screen's image, when the project has that screen.
std::optional<std::string> storedImageAddress(const std::string& documentText, std::string_view screenId) {
  const Document doc = Document::parse(documentText);
  const Json* screens = member(doc.json(), "screens");
  if (screens == nullptr || !screens->IsArray()) screens = member(doc.json(), "subCanvases");
  if (screens == nullptr || !screens->IsArray()) return std::nullopt;
  for (const auto& screen : screens->GetArray()) {
    if (stringOr(screen, "id", {}) != screenId) continue;
    const std::string_view url = stringOr(screen, "imageUrl", stringOr(screen, "screenshotUrl", {}));
    if (!url.empty()) return std::string(url);
  }
  return std::nullopt;
}

}  // namespace

void imageRoutes(Router& router, Context& context) {
  auto& images = context.services.images;
  auto& projects = context.services.projects;

  router.post("/api/images", [&](const Request& req, Response& res) {
    answer(res, images.upload(jsonBody(req)), 201);
  });
  router.get(R"(/api/images/([^/]+))", [&](const Request& req, Response& res) {
    const auto image = images.find(pathPart(req, 1));
    if (!image) throw service::notFound("Image not found");
    // Names are never reused, so an image never changes.
    sendImage(res, *image, "public, max-age=31536000, immutable");
  });

  // The image of a screen, from the address the UI has (`src`) or the one stored with the
  // screen. The server gives its own images and data: addresses itself; a remote address is
  // only passed on (as a redirect) when it is the one stored with the screen.
  router.get(R"(/api/projects/([^/]+)/screens/([^/]+)/image)", [&](const Request& req,
                                                                   Response& res) {
    const auto stored = storedImageAddress(projects.document(pathPart(req, 1)), pathPart(req, 2));
    const std::string src = req.param("src");
    const std::string address = !src.empty() ? src : stored.value_or("");
    if (address.empty()) throw service::notFound("This screen has no image");
    if (const auto image = images.resolve(address)) {
      sendImage(res, *image, "no-cache");
      return;
    }
    if (stored && address == *stored && (address.starts_with("https://") || address.starts_with("http://"))) {
      res.redirect(address, 302);
      return;
    }
    throw service::notFound("The screen's image is not one this server holds");
  });
}

}  // namespace pelorant::http
