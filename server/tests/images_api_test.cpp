// Uploaded images and the image of a screen, over real HTTP.

#include "harness.hpp"
#include "service/images.hpp"

#include <gtest/gtest.h>

namespace pelorant::testing {
namespace {

// A 2 x 2 red PNG.
constexpr const char* kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGP4z8AARAwQCgAf7gP9i18U1AAAAABJRU5ErkJggg==";
constexpr const char* kGif = "R0lGODlhAQABAAAAADs=";

// Nothing is escaped, so the arguments must not contain quotes or backslashes. The default name
// has two dots and the word "plan", which the first test looks for in the address.
std::string upload(const std::string& data, const std::string& filename = "plan.v2.png",
                   const std::string& type = "image/png") {
  return R"({"data":")" + data + R"(","filename":")" + filename + R"(","contentType":")" + type + R"("})";
}

// Encodes three bytes as four characters of six bits each: "Man" is 0x4D616E, which splits into
// 19, 22, 5 and 46, giving "TWFu".
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as `i + 2 < size` because `size - 2` would wrap around for input shorter than two
  // bytes. The casts to unsigned char keep bytes from 0x80 up from being sign-extended.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += kAlphabet[(v >> k) & 63];
  }
  // One or two bytes are left over, and '=' fills the group: "M" becomes "TQ==" and "Ma" becomes
  // "TWE=".
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Every test gets a new server with an empty data folder. `server` must stay declared before
// `api`, whose initializer asks it for the port.
class ImagesApi : public ::testing::Test {
 protected:
  ServerProcess server;
  Api api{server.port()};

  // The path part of an image address this server gave.
  std::string pathOf(const std::string& url) {
    const std::string origin = "http://localhost:" + std::to_string(server.port());
    EXPECT_TRUE(url.starts_with(origin + "/api/images/")) << url;
    return url.substr(origin.size());
  }
};

TEST_F(ImagesApi, AnUploadedImageIsServedBackWithItsExactType) {
  const Reply reply = api.post("/api/images", upload(kPng));
  ASSERT_EQ(reply.status, 201) << reply.body;
  const JsonTree answer = reply.json();
  const std::string url = str(answer, "url");
  EXPECT_TRUE(url.ends_with(".png")) << url;
  EXPECT_EQ(url.find("plan"), std::string::npos) << "the name is the server's own";
  EXPECT_EQ(str(answer, "contentType"), "image/png");

  const Reply image = api.get(pathOf(url), {{"Origin", "pelorant://localhost"}});
  ASSERT_EQ(image.status, 200);
  EXPECT_EQ(image.header("Content-Type"), "image/png");
  EXPECT_EQ(image.header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(image.header("Access-Control-Allow-Origin"), "pelorant://localhost");
  // The served bytes are compared with the decoded upload, so any re-encoding would show. The
  // assertion has to come before the dereference below.
  const auto expected = service::decodeBase64(kPng);
  ASSERT_TRUE(expected);
  EXPECT_EQ(image.body, std::string(expected->begin(), expected->end()));
  // An <img> of the UI's page carries no Origin and is cross-site: still served.
  EXPECT_EQ(api.get(pathOf(url), {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Dest", "image"}}).status, 200);
}

// A GIF is sent under a PNG name and type; both the address and the served type must still say
// GIF.
TEST_F(ImagesApi, TheTypeComesFromTheBytesNotFromTheUploader) {
  const Reply gif = api.post("/api/images", upload(kGif, "x.png", "image/png"));
  ASSERT_EQ(gif.status, 201) << gif.body;
  EXPECT_TRUE(str(gif.json(), "url").ends_with(".gif"));
  EXPECT_EQ(api.get(pathOf(str(gif.json(), "url"))).header("Content-Type"), "image/gif");
  // A data: prefix is tolerated.
  EXPECT_EQ(api.post("/api/images", upload(std::string("data:image/png;base64,") + kPng)).status, 201);
}

// 415 is expected where the data decodes but is not an accepted picture, 400 where the request
// gives no usable data. Each refusal must also carry an error text.
TEST_F(ImagesApi, AnythingButARasterPictureIsRefused) {
  struct Case {
    const char* name;
    std::string body;
    int status;
  };
  const std::vector<Case> cases{
      {"SVG", upload(base64(R"(<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>)"), "a.svg",
                     "image/svg+xml"),
       415},
      {"HTML named as a PNG", upload(base64("<!doctype html><script>alert(1)</script>"), "a.png", "image/png"), 415},
      {"text", upload(base64("just words")), 415},
      {"not Base64", upload("%%%not base64%%%"), 400},
      {"empty data", upload(""), 400},
      {"no data", R"({"filename":"a.png"})", 400},
      {"not an object", "[]", 400},
  };
  for (const auto& c : cases) {
    const Reply reply = api.post("/api/images", c.body);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    EXPECT_FALSE(str(reply.json(), "error").empty()) << c.name;
  }
}

TEST_F(ImagesApi, ImagesAreBoundedInSize) {
  // The PNG signature comes first so that the size, not an unknown type, is what gets the upload
  // refused.
  std::string bytes = "\x89PNG\r\n\x1a\n";
  // One byte more than 16 MiB: 16777217 bytes, which grow to 22369624 characters in Base64. The
  // request itself is therefore larger than the limit tested here, and the server still has to
  // answer it with 413.
  bytes.resize((16u << 20) + 1, '\0');
  const Reply reply = api.post("/api/images", upload(base64(bytes)));
  EXPECT_EQ(reply.status, 413) << reply.body;
}

// The first name is well formed but was not uploaded; the second tries to climb out of the folder
// with encoded slashes. Both get the same plain 404.
TEST_F(ImagesApi, UnknownImagesAreNotFound) {
  EXPECT_EQ(api.get("/api/images/00000000-0000-4000-8000-000000000000.png").status, 404);
  EXPECT_EQ(api.get("/api/images/..%2F..%2Fetc%2Fpasswd").status, 404);
}

// Three screens cover the stored cases: an image on this server, a remote address and no image.
// The upload comes first because its address goes into the project.
TEST_F(ImagesApi, AScreensImageComesFromTheServerOrTheAddressStoredWithIt) {
  const std::string own = str(api.post("/api/images", upload(kPng)).json(), "url");
  const std::string doc = R"({"nodes":[],"edges":[],"screens":[)"
                          R"({"id":"s-own","name":"Own","imageUrl":")" + own + R"("},)"
                          R"({"id":"s-remote","name":"Remote","imageUrl":"https://cdn.example/shot.png"},)"
                          R"({"id":"s-none","name":"None","imageUrl":""}]})";
  const std::string id = api.createProject("Screens", doc);
  const std::string base = "/api/projects/" + id + "/screens/";

  const Reply stored = api.get(base + "s-own/image");
  EXPECT_EQ(stored.status, 200);
  EXPECT_EQ(stored.header("Content-Type"), "image/png");
  // This screen has no image of its own, yet `src` may name an image of this server or carry the
  // picture as a data address.
  const Reply bySrc = api.get(base + "s-none/image?src=" + httplib::detail::encode_query_param(own));
  EXPECT_EQ(bySrc.status, 200);
  const Reply data = api.get(base + "s-none/image?src=" +
                             httplib::detail::encode_query_param(std::string("data:image/gif;base64,") + kGif));
  EXPECT_EQ(data.status, 200);
  EXPECT_EQ(data.header("Content-Type"), "image/gif");

  // A remote picture is answered with a redirect, and here `src` equals the address stored with
  // the screen. The first refused case below shows that a different address gets 404, so the route
  // cannot redirect to arbitrary sites.
  const Reply remote = api.get(base + "s-remote/image?src=" + httplib::detail::encode_query_param("https://cdn.example/shot.png"));
  EXPECT_EQ(remote.status, 302);
  EXPECT_EQ(remote.header("Location"), "https://cdn.example/shot.png");

  struct Case {
    const char* name;
    std::string path;
    int status;
  };
  // Every refusal is a 404, whether the project, the image or a permitted source is missing. SVG
  // is refused here as it is for uploads, since it can carry scripts.
  const std::vector<Case> refused{
      {"a remote address the screen does not have",
       base + "s-remote/image?src=" + httplib::detail::encode_query_param("https://evil.example/x.png"), 404},
      {"a screen without image", base + "s-none/image", 404},
      {"an SVG data address",
       base + "s-none/image?src=" + httplib::detail::encode_query_param("data:image/svg+xml;base64," + base64("<svg/>")),
       404},
      {"a local file", base + "s-none/image?src=" + httplib::detail::encode_query_param("file:///etc/passwd"), 404},
      {"an unknown project", "/api/projects/nope/screens/s-own/image", 404},
  };
  for (const auto& c : refused) EXPECT_EQ(api.get(c.path).status, c.status) << c.name;
}

}  // namespace
}  // namespace pelorant::testing
