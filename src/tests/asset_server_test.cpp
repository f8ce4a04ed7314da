// Serving the compiled-in UI: lookup, the fallback to the UI page, MIME types, and the
// policy header on pages only. The table here is built the way the build makes it.
#include "assets/asset_server.hpp"
#include "assets/embed/asset_build.hpp"
#include "assets/html_scripts.hpp"
#include "assets/mime.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace pelorant::host::assets {
namespace {

// Has one script file and one inline script, so the policy tests can tell the two kinds of hash
// apart.
const std::string kPage = "<!doctype html><html><head><script src=\"/_app/start.js\"></script></head>"
                          "<body><script>start()</script></body></html>";
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "icon-bytes";

// Owns the bytes a table points into.
class Fixture {
 public:
  // Works in two passes: the strings are all stored first, and views of them are taken only
  // afterwards. A growing vector moves its strings, which would leave earlier views dangling. The
  // map yields paths in sorted order, so entries and script hashes follow that order too.
  explicit Fixture(const std::map<std::string, std::string>& files) {
    for (const auto& [path, bytes] : files) {
      const std::string compressed = compressBrotli(bytes);
      paths_.push_back(path);
      mimes_.emplace_back(mimeTypeFor(path, bytes));
      // The path and MIME type stay empty until the second pass. The offset is the blob's size
      // before this file is appended: the first file starts at 0, and if it compresses to 40 bytes
      // the next starts at 40.
      entries_.push_back({{}, {}, blob_.size(), compressed.size(), bytes.size()});
      blob_ += compressed;
      if (mimes_.back() == "text/javascript") scriptHashes_.push_back(sha256Source(bytes));
      if (mimes_.back() == "text/html") {
        // Creates the page's list even when it has no inline script, so "/guide/index.html" gets
        // an empty one.
        auto& hashes = pageHashes_[path];
        for (auto script : inlineScripts(bytes)) hashes.push_back(sha256Source(script));
      }
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      entries_[i].path = paths_[i];
      entries_[i].mimeType = mimes_[i];
    }
    // Starts only once all hashes are stored, since these views point into the strings.
    for (const auto& hash : scriptHashes_) scriptViews_.push_back(hash);
    for (const auto& [path, hashes] : pageHashes_) {
      auto& views = pageViews_[path];
      for (const auto& hash : hashes) views.push_back(hash);
    }
    for (const auto& [path, views] : pageViews_) pages_.push_back({path, views});
  }

  // The table points into this fixture, which therefore has to outlive it and any server built on
  // it. The tests declare the fixture first for that reason.
  AssetTable table() const {
    return {entries_, reinterpret_cast<const unsigned char*>(blob_.data()), scriptViews_, pages_};
  }

 private:
  std::vector<std::string> paths_, mimes_, scriptHashes_;
  std::vector<AssetEntry> entries_;
  std::string blob_;
  std::vector<std::string_view> scriptViews_;
  std::map<std::string, std::vector<std::string>> pageHashes_;
  std::map<std::string, std::vector<std::string_view>> pageViews_;
  std::vector<PageScripts> pages_;
};

// Holds one file for each lookup rule under test: a page found without its extension, a folder
// with an index, a name with a space, and a file whose type only its bytes reveal.
const std::map<std::string, std::string> kFiles = {
    {"/index.html", kPage},
    {"/docs.html", "<html><body><script>docs()</script><script>more()</script></body></html>"},
    {"/guide/index.html", "<html>guide</html>"},
    {"/_app/version.json", "{\"version\":\"1\"}"},
    {"/_app/start.js", "export function start() {}"},
    {"/_app/immutable/chunks/a b.js", "console.log(1)"},
    {"/favicon.png", kPng},
    {"/F-icon.png", kPng},
    {"/robots.txt", "User-agent: *\nAllow: /\n"},
    {"/blob", kPng},
};

TEST(AssetServer, FindsEveryPathAndFallsBackToTheUiPage) {
  const Fixture fixture(kFiles);
  const AssetServer server(fixture.table(), appPolicy("https://cloud.example.com"));
  struct Case {
    const char* request;
    const char* served;
    const char* mime;
    bool policy;
  };
  // A request that names a file gets it, after percent-decoding and without its query. Otherwise
  // "/docs" finds "/docs.html" and "/guide" finds "/guide/index.html". Whatever is left gets the
  // UI page, including a bad escape, an encoded NUL and a path that climbs with "..".
  const Case cases[] = {
      {"/", "/index.html", "text/html", true},
      {"", "/index.html", "text/html", true},
      {"/index.html", "/index.html", "text/html", true},
      {"/projects", "/index.html", "text/html", true},
      {"/account/", "/index.html", "text/html", true},
      {"/editor?project=1", "/index.html", "text/html", true},
      {"/_app/version.json", "/_app/version.json", "application/json", false},
      {"/%5Fapp/version%2Ejson", "/_app/version.json", "application/json", false},
      {"/_app/immutable/chunks/a%20b.js", "/_app/immutable/chunks/a b.js", "text/javascript", false},
      {"/_app/start.js", "/_app/start.js", "text/javascript", false},
      {"/favicon.png", "/favicon.png", "image/png", false},
      {"/robots.txt", "/robots.txt", "text/plain", false},
      {"/blob", "/blob", "image/png", false},  // no extension: known by its bytes
      {"/docs", "/docs.html", "text/html", true},
      {"/docs/", "/docs.html", "text/html", true},
      {"/guide/", "/guide/index.html", "text/html", true},
      {"/guide", "/guide/index.html", "text/html", true},
      {"/missing.js", "/index.html", "text/html", true},
      {"/bad%zzescape", "/index.html", "text/html", true},
      {"/%00", "/index.html", "text/html", true},
      {"/../../etc/passwd", "/index.html", "text/html", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const AssetAnswer answer = server.serve(c.request);
    // The fallback also answers 200, not 404, so a path such as "/projects" that matches no file
    // still loads the UI.
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.path, c.served);
    EXPECT_EQ(answer.mimeType, c.mime);
    // Compares with the bytes from before compression, so each row also checks the offset, the
    // sizes and the decompression.
    EXPECT_EQ(answer.body, kFiles.at(c.served));
    // Pages carry a policy header, while scripts, images and other data must have none.
    EXPECT_EQ(answer.contentSecurityPolicy.has_value(), c.policy);
  }
}

TEST(AssetServer, TheIconNamesAnswerTheSameBytes) {
  const Fixture fixture(kFiles);
  const AssetServer server(fixture.table(), appPolicy("https://cloud.example.com"));
  EXPECT_EQ(server.serve("/favicon.png").body, server.serve("/F-icon.png").body);
}

TEST(AssetServer, PagesCarryThePolicyWithEveryScriptHashAndTheirOwnInlineHashes) {
  const Fixture fixture(kFiles);
  const AssetServer server(fixture.table(), appPolicy("https://cloud.example.com"));
  // These two texts repeat the contents in kFiles and must change together with them.
  const std::string start = sha256Source("export function start() {}");
  const std::string chunk = sha256Source("console.log(1)");
  const std::string index = server.serve("/").contentSecurityPolicy.value();
  // Compares the whole header, so a change in the order of directives or sources fails too. The
  // chunk's hash comes before the start script's because "/_app/immutable/" sorts before
  // "/_app/start.js".
  EXPECT_EQ(index,
            "default-src 'self'; "
            "connect-src 'self' ipc://localhost http://localhost:3456 http://127.0.0.1:3456 http://localhost:11434 "
            "http://127.0.0.1:11434 https://cloud.example.com; "
            "img-src 'self' data: blob: https: http://localhost:3456; "
            "style-src 'self' 'unsafe-inline'; "
            "font-src 'self' data: https:; "
            "script-src 'self' 'unsafe-inline' 'unsafe-eval' " + chunk + " " + start + " " +
                sha256Source("start()") + "; "
            "frame-src 'self'");
  // Another page: the same script files (in path order), its own two inline scripts.
  const std::string docs = server.serve("/docs").contentSecurityPolicy.value();
  EXPECT_NE(docs.find(chunk + " " + start + " " + sha256Source("docs()") + " " + sha256Source("more()") + ";"),
            std::string::npos)
      << docs;
  // The UI page's inline hash must not appear in another page's policy.
  EXPECT_EQ(docs.find(sha256Source("start()")), std::string::npos);
}

TEST(AssetServer, ABrokenBuildAnswersAnErrorNotAnEmptyPage) {
  // Without "/index.html" there is nothing to fall back to, so "/" answers 500, while a file that
  // is in the table is still served.
  const Fixture noIndex(std::map<std::string, std::string>{{"/robots.txt", "x"}});
  const AssetServer empty(noIndex.table(), appPolicy("https://cloud.example.com"));
  EXPECT_EQ(empty.serve("/").status, 500);
  EXPECT_EQ(empty.serve("/robots.txt").status, 200);

  Fixture corrupt(std::map<std::string, std::string>{{"/index.html", kPage}});
  AssetTable table = corrupt.table();
  // Has exactly the length the entry declares, so the server reads within the buffer and the
  // failure comes from decompression.
  const std::string garbage(table.entries[0].compressedSize, '\x55');
  table.blob = reinterpret_cast<const unsigned char*>(garbage.data());
  const AssetServer broken(table, appPolicy("https://cloud.example.com"));
  const AssetAnswer answer = broken.serve("/");
  EXPECT_EQ(answer.status, 500);
  // The word in the body tells damaged data apart from the missing page above, which also answers
  // 500.
  EXPECT_NE(answer.body.find("corrupt"), std::string::npos);
}

TEST(AppAddress, SplitsHostAndPathOfTheAppsScheme) {
  struct Case {
    const char* uri;
    const char* host;
    const char* path;
  };
  // A missing path becomes "/", and the query and fragment are cut off. Escapes stay as they are,
  // because serve() decodes them. A foreign host is returned, not refused, so checking it is up to
  // the caller.
  const Case cases[] = {
      {"pelorant://localhost/", "localhost", "/"},
      {"pelorant://localhost", "localhost", "/"},
      {"pelorant://localhost/editor?project=1#x", "localhost", "/editor"},
      {"pelorant://localhost/a%20b", "localhost", "/a%20b"},
      {"pelorant://evil.example/x", "evil.example", "/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    const auto address = parseAppAddress(c.uri, "pelorant");
    // Stops the test here on an empty result, since the lines below dereference it.
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->path, c.path);
  }
  // Refused are another scheme, a single slash after the colon, a scheme that merely begins with
  // the app's name, and empty text.
  for (const char* other : {"https://localhost/", "pelorant:/localhost/", "pelorantx://localhost/", ""}) {
    EXPECT_FALSE(parseAppAddress(other, "pelorant").has_value()) << other;
  }
}

TEST(Mime, ByExtensionThenByContent) {
  struct Case {
    const char* path;
    // A std::string and not a C string, because the wasm sample begins with a NUL byte and needs
    // its length given.
    std::string content;
    const char* mime;
  };
  // The extension decides first, in any letter case, even with empty content. The bytes count only
  // when there is none, and unknown bytes give "application/octet-stream". The dot in
  // "/dir.d/noext" belongs to a folder and is no extension.
  const Case cases[] = {
      {"/index.html", "", "text/html"},
      {"/a.JS", "", "text/javascript"},
      {"/a.mjs", "", "text/javascript"},
      {"/a.css", "", "text/css"},
      {"/a.json", "", "application/json"},
      {"/e.wasm", "", "application/wasm"},
      {"/i.svg", "", "image/svg+xml"},
      {"/f.woff2", "", "font/woff2"},
      {"/PelorantScreenCap.mov", "", "video/quicktime"},
      {"/robots.txt", "", "text/plain"},
      {"/noext", kPng, "image/png"},
      {"/noext", std::string("\0asm\1\0\0\0", 8), "application/wasm"},
      {"/noext", "\xff\xd8\xff\xe0", "image/jpeg"},
      {"/noext", "plain", "application/octet-stream"},
      {"/dir.d/noext", "plain", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mimeTypeFor(c.path, c.content), c.mime) << c.path;
}

TEST(InlineScripts, TakesTheTextOfScriptsWithoutSrc) {
  struct Case {
    const char* html;
    std::vector<std::string> scripts;
  };
  // The text is taken exactly, line breaks included, because a policy hash covers every byte.
  // "data-src" does not count as src, and a ">" inside quotes does not end the tag. An empty
  // script yields one empty string, while an unterminated one yields nothing.
  const Case cases[] = {
      {"<script>a()</script>", {"a()"}},
      {"<script src=\"x.js\"></script><script>b()</script>", {"b()"}},
      {"<SCRIPT type=\"module\">\n c()\n</SCRIPT>", {"\n c()\n"}},
      {"<script data-src=\"x\">d()</script>", {"d()"}},
      {"<script data-x=\"a>b\">e()</script>", {"e()"}},
      {"<script SRC='y.js' async></script>", {}},
      {"<script\nsrc=y.js></script>", {}},
      {"<scripts>no</scripts><script-x>no</script-x>", {}},
      {"<script></script>", {""}},
      {"<script>unterminated", {}},
      {"<div>no scripts</div>", {}},
  };
  for (const auto& c : cases) {
    const auto found = inlineScripts(c.html);
    // Copies the results into strings so that they can be compared with the expected list, order
    // included.
    EXPECT_EQ(std::vector<std::string>(found.begin(), found.end()), c.scripts) << c.html;
  }
}

}  // namespace
}  // namespace pelorant::host::assets
