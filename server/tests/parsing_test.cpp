// The small readers the server relies on: timestamps, Base64, picture types, model-server
// addresses, the text check of local files, and the event hub's catching up of reconnecting
// streams.

#include "http/event_hub.hpp"
#include "service/errors.hpp"
#include "service/images.hpp"
#include "service/local_files.hpp"
#include "service/model_server.hpp"
#include "service/time.hpp"

#include <gtest/gtest.h>

namespace pelorant::testing {
namespace {

using namespace service;

// Times are counted in milliseconds from 1970. The last value checks rounding before that point:
// -1 belongs to second 59 of the previous day with 999 milliseconds, whereas division towards zero
// would give second 0 and a negative remainder.
TEST(Time, TimesAreWrittenInUtcWithMillisecondsAndZ) {
  EXPECT_EQ(formatTime(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(formatTime(1767225600123), "2026-01-01T00:00:00.123Z");
  EXPECT_EQ(formatTime(-1), "1969-12-31T23:59:59.999Z");
}

TEST(Time, IsoTimesAreReadAsInstants) {
  const std::int64_t base = 1767225600000;  // 2026-01-01T00:00:00Z
  // An empty ms means that the text must be refused.
  struct Case {
    const char* text;
    std::optional<std::int64_t> ms;
  };
  // Digits after the point are a fraction, not a count: ".5" is 500 ms, and ".123456" is cut to
  // 123. An offset is taken off the clock reading, so 02:00 at +02:00 is 00:00 UTC, and a text
  // without a zone is read as UTC. February 29 passes in 2024 but not in 2025.
  const std::vector<Case> cases{
      {"2026-01-01T00:00:00.000Z", base},
      {"2026-01-01T00:00:00Z", base},
      {"2026-01-01T00:00Z", base},
      {"2026-01-01", base},
      {"2026-01-01T00:00:00.5Z", base + 500},
      {"2026-01-01T00:00:00.123456Z", base + 123},
      {"2026-01-01T02:00:00+02:00", base},
      {"2026-01-01T02:00:00+0200", base},
      {"2025-12-31T22:00:00-02:00", base},
      {"2026-01-01T02:00:00 02:00", base},  // a "+" that arrived as a space
      {"2026-01-01 00:00:00", base},
      {"2024-02-29T00:00:00Z", 1709164800000},
      {"2025-02-29T00:00:00Z", std::nullopt},
      {"2026-13-01T00:00:00Z", std::nullopt},
      {"2026-01-01T24:00:00Z", std::nullopt},
      {"2026-01-01T00:00:00.Z", std::nullopt},
      {"2026-01-01T00:00:00ZZ", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
      {"1767225600000", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseTime(c.text), c.ms) << c.text;
  // 42 ms is written as ".042", so a lost leading zero would come back as 420.
  EXPECT_EQ(parseTime(formatTime(base + 42)), base + 42);
}

TEST(Images, Base64IsDecodedStrictly) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  };
  // Padding may be left out and line breaks are skipped, but a single letter carries only six bits
  // and makes no byte. Nothing may follow the padding, and "-" and "_" of the URL alphabet are
  // refused. Empty text is a success with zero bytes.
  const std::vector<Case> cases{
      {"", std::string()},
      {"TWFu", std::string("Man")},
      {"TWE=", std::string("Ma")},
      {"TWE", std::string("Ma")},
      {"TQ==", std::string("M")},
      {"TW\nFu", std::string("Man")},
      {"T", std::nullopt},
      {"TQ==TQ==", std::nullopt},
      {"TW-u", std::nullopt},
      {"TW_u", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto decoded = decodeBase64(c.text);
    if (!c.bytes) {
      EXPECT_FALSE(decoded) << c.text;
    } else {
      ASSERT_TRUE(decoded) << c.text;
      EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.bytes) << c.text;
    }
  }
}

TEST(Images, PicturesAreKnownByTheirFirstBytes) {
  // Takes a std::string so that the length comes from size() and zero bytes inside a header count.
  const auto type = [](std::string bytes) {
    return rasterType(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  };
  // Headers given with a length are built that way because a plain literal would end at its first
  // zero byte.
  EXPECT_EQ(type(std::string("\x89PNG\r\n\x1a\n....", 12)), "image/png");
  EXPECT_EQ(type("\xff\xd8\xff\xe0...."), "image/jpeg");
  EXPECT_EQ(type("GIF89a...."), "image/gif");
  EXPECT_EQ(type("GIF87a...."), "image/gif");
  EXPECT_EQ(type(std::string("RIFF\x10\0\0\0WEBPVP8 ", 16)), "image/webp");
  EXPECT_EQ(type(std::string("BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18)), "image/bmp");
  // The literal is split because a hex escape takes in every hex digit after it, and the "f" of
  // "ftyp" is one.
  EXPECT_EQ(type(std::string("\0\0\0\x1c" "ftypavif", 12)), "image/avif");
  EXPECT_EQ(type("<svg xmlns='http://www.w3.org/2000/svg'/>"), std::nullopt);
  EXPECT_EQ(type("<!DOCTYPE html>"), std::nullopt);
  // Two letters alone do not make a bitmap; ordinary text can start with them too.
  EXPECT_EQ(type("BM"), std::nullopt);
  // RIFF and ftyp are containers shared with sound and video, so the name that follows them
  // decides.
  EXPECT_EQ(type(std::string("RIFF\x10\0\0\0WAVE", 12)), std::nullopt);
  EXPECT_EQ(type(std::string("\0\0\0\x1c" "ftypmp42", 12)), std::nullopt);
  EXPECT_EQ(type(""), std::nullopt);
}

TEST(ModelServer, OnlyHttpAddressesOfAHostAreAccepted) {
  EXPECT_EQ(parseModelServerAddress("http://localhost:11434").origin, "http://localhost:11434");
  // Trailing slashes are dropped, while an actual path such as /api is refused below.
  EXPECT_EQ(parseModelServerAddress("http://localhost:11434///").origin, "http://localhost:11434");
  EXPECT_EQ(parseModelServerAddress("HTTPS://gpu.example").origin, "https://gpu.example");
  EXPECT_EQ(parseModelServerAddress("http://[::1]:11434").origin, "http://[::1]:11434");
  // Only scheme, host and port may be given: credentials, path, query and fragment are each
  // refused, as is a port above 65535.
  for (const char* bad : {"", "localhost:11434", "ftp://host", "file:///etc/passwd", "http://user:pw@host:1",
                          "http://host:1/api", "http://host:1?x", "http://host:1#x", "http://host:99999",
                          "http://ho st:1", "javascript:alert(1)"}) {
    EXPECT_THROW(parseModelServerAddress(bad), RequestError) << bad;
  }
}

TEST(TextCheck, TheStartOfALongerFileMayEndInTheMiddleOfACharacter) {
  // The flag says that the file goes on after these bytes. e2 82 are the first two bytes of a
  // three-byte character, so the cut is excused only when it is true.
  EXPECT_TRUE(isUtf8Text("ab\xe2\x82", true));
  EXPECT_FALSE(isUtf8Text("ab\xe2\x82", false));
  EXPECT_TRUE(isUtf8Text("ab\xf0", true));
  // What is already wrong stays wrong.
  EXPECT_FALSE(isUtf8Text("ab\xed\xa0", true));
  // No later byte could complete these: e0 80 would be an overlong form, and f4 90 lies beyond
  // U+10FFFF.
  EXPECT_FALSE(isUtf8Text("ab\xe0\x80", true));
  EXPECT_FALSE(isUtf8Text("ab\xf4\x90", true));
}

TEST(EventHub, AReconnectingStreamCatchesUpOrIsToldToReload) {
  http::EventHub hub(http::EventHub::Limits{.maxSubscribers = 4, .held = 3, .maxQueued = 10});
  auto first = hub.subscribe("p", "");
  hub.publish("p", R"({"n":1})");
  hub.publish("q", R"({"n":"other"})");
  const auto seen = first->take();
  ASSERT_EQ(seen.size(), 1u);
  // The stream leaves before the second event, so that event can reach the client only from those
  // the hub holds.
  hub.unsubscribe(first);
  hub.publish("p", R"({"n":2})");

  // The id names the last event the client saw, and the replay starts after it.
  auto caughtUp = hub.subscribe("p", seen[0].id);
  const auto missed = caughtUp->take();
  ASSERT_EQ(missed.size(), 1u);
  EXPECT_EQ(missed[0].data, R"({"n":2})");

  // Events 3 to 7 push out 2, 3 and 4, as only three are held. The client that saw event 1 now has
  // a gap, so it gets one notice to reload instead of an incomplete replay.
  for (int i = 3; i < 8; ++i) hub.publish("p", R"({"n":)" + std::to_string(i) + "}");
  auto tooLate = hub.subscribe("p", seen[0].id);
  const auto reload = tooLate->take();
  ASSERT_EQ(reload.size(), 1u);
  EXPECT_NE(reload[0].data.find("state:changed"), std::string::npos);

  auto stranger = hub.subscribe("p", "123-1");  // another process's id
  EXPECT_TRUE(stranger->take().empty());
}

TEST(EventHub, StreamsAreLimitedAndASlowStreamIsEnded) {
  http::EventHub hub(http::EventHub::Limits{.maxSubscribers = 2, .held = 8, .maxQueued = 3});
  auto a = hub.subscribe("p", "");
  auto b = hub.subscribe("p", "");
  EXPECT_EQ(hub.subscribe("p", ""), nullptr);
  // Nobody takes events here, so the fourth exceeds the queue of three and ends the stream. The
  // three already queued can still be taken.
  for (int i = 0; i < 5; ++i) hub.publish("p", "{}");
  EXPECT_TRUE(a->ended());
  EXPECT_EQ(a->take().size(), 3u);
  // Unsubscribing frees the place that the next subscriber needs under the limit of two.
  hub.unsubscribe(a);
  EXPECT_NE(hub.subscribe("p", ""), nullptr);
  hub.close();
  EXPECT_TRUE(b->ended());
  EXPECT_EQ(hub.subscribe("p", ""), nullptr);
}

}  // namespace
}  // namespace pelorant::testing
