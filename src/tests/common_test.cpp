// Small pieces everything else stands on: Base64, UTF-8 repair, timestamps, versions,
// atomic file replacement.
#include "bridge/call.hpp"
#include "common/base64.hpp"
#include "common/files.hpp"
#include "common/timestamp.hpp"
#include "main/identity.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace pelorant::host {
namespace {
namespace fs = std::filesystem;

TEST(Base64, RoundTripsAndRefusesWhatIsNotBase64) {
  // The lengths cover both kinds of padding and none: one byte gives two = signs, two bytes give
  // one, three give none. The last value starts with a NUL, so its length is passed explicitly;
  // otherwise the string would be empty.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\x10", 3), "AP8Q"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64Encode(bytes), text);
    EXPECT_EQ(base64Decode(text), bytes) << text;
  }
  // The decoder is strict: missing, surplus or leading padding, data after the padding, spaces and
  // foreign characters are all refused, and no partial result comes back.
  for (const char* bad : {"Zg", "Zg=", "Z===", "Zm9v!", "Zg==Zg==", "Zm 9v", "=Zg="}) {
    EXPECT_FALSE(base64Decode(bad).has_value()) << bad;
  }
}

TEST(ValidUtf8, KeepsGoodTextAndReplacesBadBytes) {
  // Each bad byte becomes its own U+FFFD, the bytes ef bf bd. The three bytes of the surrogate
  // therefore give three replacements, and a lone \xc3 whose second byte is missing gives one.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"ünï €", "ünï €"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"a\xffz", "a\xef\xbf\xbdz"},
      {"\xc3", "\xef\xbf\xbd"},
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},          // overlong
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(bridge::validUtf8(in), out);
}

TEST(Timestamp, Rfc3339UtcWithMilliseconds) {
  using namespace std::chrono;
  EXPECT_EQ(utcTimestamp(system_clock::time_point(milliseconds(1772892309123))), "2026-03-07T14:05:09.123Z");
  EXPECT_EQ(utcTimestamp(system_clock::time_point(milliseconds(0))), "1970-01-01T00:00:00.000Z");
  // Times before 1970 must round down to the second. Rounding towards zero would give second 0
  // with -1 milliseconds in place of 59.999.
  EXPECT_EQ(utcTimestamp(system_clock::time_point(milliseconds(-1))), "1969-12-31T23:59:59.999Z");
}

TEST(Version, IsTheProjectsAndParsesAsSemanticVersion) {
  EXPECT_EQ(appVersion().text(), PELORANT_PROJECT_VERSION);
  // The literal pins the number, so raising the project's version means changing this line as
  // well.
  EXPECT_EQ(appVersion().text(), "4.3.0");
  EXPECT_EQ(appIdentity().identifier, "com.pelorant.desktop");
  EXPECT_EQ(appIdentity().productName, "Pelorant");
  // Exactly three numbers are accepted, without leading zeros. A suffix such as -beta is refused
  // here although semantic versioning allows it.
  for (const char* bad : {"", "4", "4.3", "4.3.0.1", "4.3.x", "04.3.0", "4.3.0-beta", "-4.3.0", "4..0"}) {
    EXPECT_FALSE(parseSemanticVersion(bad).has_value()) << bad;
  }
  const auto parsed = parseSemanticVersion("10.0.25");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->text(), "10.0.25");
}

TEST(AtomicWrite, ReplacesWholeFilesAndLeavesNoTemporaryBehind) {
  testing::TempDir dir;
  const fs::path file = dir / "auth.json";
  writeFileAtomically(file, "first", 0600);
  // No mode is given this time, so the 0600 of the first write has to carry over to the new file.
  writeFileAtomically(file, "second");
  EXPECT_EQ(testing::readFile(file), "second");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the replaced file's mode is kept";
  // Counts the folder's entries: auth.json alone gives 1, and a temporary file left behind would
  // give 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // A failed write (no such folder) leaves nothing and says why.
  try {
    writeFileAtomically(dir / "missing/file", "x");
    // Reached only when the write did not throw.
    FAIL();
  } catch (const HostError& error) {
    EXPECT_NE(std::string(error.what()).find("No such file or directory"), std::string::npos) << error.what();
  }
  // A missing file is an ordinary result, while a path that exists but cannot be read as a file,
  // such as a folder, is an error.
  EXPECT_EQ(readFileIfExists(dir / "nothing"), std::nullopt);
  EXPECT_THROW(readFileIfExists(dir.path()), HostError);
}

}  // namespace
}  // namespace pelorant::host
