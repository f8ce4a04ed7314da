// The UI build as it is compiled into this host: every file of ui/build is in the table
// with its bytes, and the policy's hashes match the scripts, recomputed here.
#include "assets/asset_server.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <filesystem>
#include <regex>

namespace pelorant::host::assets {
namespace {
namespace fs = std::filesystem;

// 'sha256-<Base64>' computed with OpenSSL alone, apart from the build's own code.
std::string hashSource(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // The 32 digest bytes become 44 Base64 characters, and EVP_EncodeBlock adds a NUL, so 45 of the
  // 64 bytes are used. The returned length leaves the NUL out.
  unsigned char encoded[64];
  const int length = EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(length)) + "'";
}

TEST(BuiltInAssets, HoldEveryFileOfTheUiBuild) {
  const fs::path root = PELORANT_UI_BUILD;
  const AssetServer server(builtInAssets(), appPolicy("https://cloud.example.com"));
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // Keys are paths from the build's root with forward slashes and one in front, so
    // _app/version.json is looked up as /_app/version.json.
    const std::string key = "/" + fs::relative(entry.path(), root).generic_string();
    const AssetEntry* asset = server.find(key);
    ASSERT_NE(asset, nullptr) << key;
    EXPECT_EQ(server.contents(*asset), testing::readFile(entry.path())) << key;
  }
  // The loop proves that each file has an entry; equal counts prove that the table holds no entry
  // without a file.
  EXPECT_EQ(builtInAssets().entries.size(), files);
}

TEST(BuiltInAssets, ThePagePolicyHashesEveryScriptFileAndTheInlineScript) {
  const fs::path root = PELORANT_UI_BUILD;
  const AssetServer server(builtInAssets(), appPolicy("https://cloud.example.com"));
  // value() throws when the page has no policy, which fails the test here and not in a later
  // search.
  const std::string policy = server.serve("/").contentSecurityPolicy.value();

  const std::string index = testing::readFile(root / "index.html");
  // Only script tags without attributes match. [\s\S] is needed because a dot does not match line
  // breaks, and the lazy *? stops at the first closing tag.
  const std::regex inline_script("<script>([\\s\\S]*?)</script>");
  std::size_t inlines = 0;
  for (std::sregex_iterator it(index.begin(), index.end(), inline_script), end; it != end; ++it, ++inlines) {
    // The hash covers the exact text between the tags, white space included, because a browser
    // hashes the same text.
    EXPECT_NE(policy.find(hashSource((*it)[1].str())), std::string::npos) << "inline script " << inlines;
  }
  EXPECT_EQ(inlines, 1u);

  std::size_t scripts = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().extension() != ".js") continue;
    ++scripts;
    EXPECT_NE(policy.find(hashSource(testing::readFile(entry.path()))), std::string::npos) << entry.path();
  }
  EXPECT_GT(scripts, 0u);
  // The list counts script files alone, so the inline script's hash must come into the policy from
  // elsewhere.
  EXPECT_EQ(builtInAssets().scriptHashes.size(), scripts);
  EXPECT_FALSE(server.serve("/_app/version.json").contentSecurityPolicy.has_value());
}

}  // namespace
}  // namespace pelorant::host::assets
