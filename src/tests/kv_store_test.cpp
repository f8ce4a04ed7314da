// Key-value store files: where they may live, how they are written (atomically, 0600),
// and that a file the store cannot understand is refused and kept.
#include "facilities/kv_store.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace pelorant::host::facilities {
namespace {
namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

JsonTree json(std::string_view text) {
  JsonTree tree;
  parseJson(tree, text, "test");
  return tree;
}

unsigned modeOf(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

TEST(StoreFile, KeepsStoresInsideTheDataFolder) {
  const fs::path folder = "/data/app";
  for (const char* good : {"auth.json", "settings/ui.json", "a-b_c.d", ".hidden"}) {
    EXPECT_EQ(storeFile(folder, good), folder / good) << good;
  }
  for (const char* bad : {"", "/etc/passwd", "../auth.json", "a/../../b", "./auth.json", "a//b", "a/", "x y.json",
                          "a\\b", "auth.json\n", "ü.json"}) {
    EXPECT_THROW(storeFile(folder, bad), HostError) << bad;
  }
  EXPECT_THROW(storeFile(folder, std::string(256, 'a')), HostError);
}

TEST(KvStore, StartsFromDefaultsAndWritesEachChangeAtOnce) {
  TempDir dir;
  const fs::path file = dir / "app/auth.json";
  KvStore store(file, json(R"({"theme":"dark"})"), true);
  EXPECT_FALSE(fs::exists(file)) << "opening writes nothing";
  store.set("token", json(R"("secret")"));
  EXPECT_EQ(readFile(file), "{\n  \"theme\": \"dark\",\n  \"token\": \"secret\"\n}");
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(dir / "app"), 0700u);
  store.set("userId", json("42"));
  store.set("token", json(R"({"nested":[1,2]})"));
  EXPECT_TRUE(store.erase("theme"));
  EXPECT_FALSE(store.erase("theme"));
  EXPECT_EQ(readFile(file), "{\n  \"token\": {\n    \"nested\": [\n      1,\n      2\n    ]\n  },\n  \"userId\": 42\n}");
  store.reset();
  EXPECT_EQ(readFile(file), "{\n  \"theme\": \"dark\"\n}");
  store.clear();
  EXPECT_EQ(readFile(file), "{}");

  // A second store over the same file reads what the first wrote.
  store.set("token", json(R"("t")"));
  KvStore again(file, json("{}"), true);
  ASSERT_NE(again.get("token"), nullptr);
  EXPECT_EQ(writeJson(*again.get("token")), "\"t\"");
}

TEST(KvStore, WithoutAutoSaveWritesOnSaveAndReloadDropsChanges) {
  TempDir dir;
  const fs::path file = dir / "auth.json";
  writeFile(file, R"({"token":"old"})");
  KvStore store(file, json("{}"), false);
  store.set("token", json(R"("new")"));
  EXPECT_EQ(readFile(file), R"({"token":"old"})");
  store.reload();
  EXPECT_EQ(writeJson(*store.get("token")), "\"old\"");
  store.set("token", json(R"("new")"));
  store.save();
  EXPECT_EQ(readFile(file), "{\n  \"token\": \"new\"\n}");
  EXPECT_EQ(modeOf(file), 0600u) << "saving tightens a file that was readable by others";
}

TEST(KvStore, RefusesAFileThatHoldsNoObjectAndLeavesItAlone) {
  const char* contents[] = {"[1,2]", "\"text\"", "{\"token\":", "", "\xff\xfe{}"};
  for (const char* text : contents) {
    TempDir dir;
    const fs::path file = dir / "auth.json";
    writeFile(file, text);
    try {
      KvStore store(file, json("{}"), true);
      ADD_FAILURE() << "opened " << text;
    } catch (const HostError& error) {
      EXPECT_NE(std::string(error.what()).find("could not be opened"), std::string::npos) << error.what();
    }
    EXPECT_EQ(readFile(file), text);
  }
}

TEST(KvStore, AChangeThatCannotBeWrittenIsUndone) {
  TempDir dir;
  KvStore store(dir / "later/auth.json", json("{}"), true);
  writeFile(dir / "later", "a file where the store's folder should be");
  EXPECT_THROW(store.set("token", json(R"("t")")), HostError);
  EXPECT_EQ(store.get("token"), nullptr);
  EXPECT_EQ(store.data().MemberCount(), 0u);
}

}  // namespace
}  // namespace pelorant::host::facilities
