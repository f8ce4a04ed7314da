// The facility operations through the bridge, as page scripts call them.
#include "facilities/facilities.hpp"
#include "facilities/store_facility.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <regex>

namespace pelorant::host::facilities {
namespace {
namespace fs = std::filesystem;
using testing::Answer;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// A window without a screen. Its state is fixed except for the maximized flag, which
// toggleMaximize flips and state() reports, so a test can see an operation take effect.
class FakeWindow : public platform::Window {
 public:
  const std::string& label() const override { return label_; }
  void runScript(std::string_view) override {}
  platform::WindowState state() const override {
    platform::WindowState state;
    state.title = "Pelorant";
    state.innerWidth = 1400;
    state.innerHeight = 900;
    state.scaleFactor = 1.5;
    state.maximized = maximized;
    state.resizable = true;
    return state;
  }
  void toggleMaximize() override { maximized = !maximized; }
  bool maximized = false;

 private:
  std::string label_ = "main";
};

// The facilities over a temporary data folder, with the page's scripts recorded.
class Facilities : public ::testing::Test {
 protected:
  // context_ refers to the event hub, the resource table and the worker pool, so these are
  // declared before it and exist when it is built. The window is handed over as a function that
  // reads window_ at each call, which lets a test set the window after the operations have been
  // added.
  Facilities()
      : events_([this](const std::string& script) { scripts_.push_back(script); }),
        context_{appIdentity(),
                 "WebKitGTK 2.50.6",
                 std::nullopt,
                 events_,
                 resources_,
                 workers_,
                 [this](std::function<void()> task) { bridge_.post(std::move(task)); },
                 [this]() -> platform::Window* { return window_; },
                 dir_ / "data",
                 dir_ / "bundle"},
        store_(dir_ / "data", resources_) {
    store_.addOperations(bridge_.dispatcher);
    addAppOperations(bridge_.dispatcher, context_);
    addEventOperations(bridge_.dispatcher, context_);
    addWindowOperations(bridge_.dispatcher, context_);
    addPathOperations(bridge_.dispatcher, context_);
    addProcessOperations(bridge_.dispatcher, context_);
  }

  // Fixed values, so the expected answers below do not follow the project's version.
  static platform::AppIdentity appIdentity() {
    platform::AppIdentity identity;
    identity.productName = "Pelorant";
    identity.version = "4.3.0";
    identity.identifier = "com.pelorant.desktop";
    return identity;
  }

  // Expects the call to succeed with `expected` (JSON text).
  void expectAnswer(std::string_view name, std::string_view args, std::string_view expected) {
    const Answer answer = bridge_.call(name, args);
    EXPECT_TRUE(answer.ok) << name << " " << args << ": " << answer.text;
    // The text is compared whole, so the order of keys and the absence of spaces in an answer are
    // part of what is expected.
    EXPECT_EQ(answer.text, expected) << name << " " << args;
  }
  // Expects a refusal whose text contains `part`; the call's name and arguments are printed when
  // it does not.
  void expectError(std::string_view name, std::string_view args, std::string_view part) {
    const Answer answer = bridge_.call(name, args);
    EXPECT_FALSE(answer.ok) << name << " " << args << ": " << answer.text;
    EXPECT_NE(answer.text.find(part), std::string::npos) << name << " " << args << ": " << answer.text;
  }

  // Members are destroyed in reverse order: the store and the context go before the tables they
  // use, the workers before the bridge that their tasks post to, and the folder last.
  TempDir dir_;
  testing::BridgeHarness bridge_;
  std::vector<std::string> scripts_;
  bridge::EventHub events_;
  bridge::ResourceTable resources_;
  WorkerPool workers_{2};
  // Null until a test sets it, which is how the operations see a window that does not exist yet.
  // The fixture does not own what it points to.
  platform::Window* window_ = nullptr;
  FacilityContext context_;
  StoreFacility store_;
};

TEST_F(Facilities, TheSessionStoreThroughTheBridge) {
  const Answer loaded = bridge_.call("store:load", R"({"path":"auth.json"})");
  ASSERT_TRUE(loaded.ok) << loaded.text;
  // The answer is a number as JSON text, so it can be placed in later messages as it is.
  const std::string rid = loaded.text;
  // An object left open on purpose. With the handle 1, r + "}" gives {"rid":1}, and r +
  // R"(,"key":"token"})" gives {"rid":1,"key":"token"}.
  const std::string r = R"({"rid":)" + rid;
  expectAnswer("store:get_store", R"({"path":"auth.json"})", rid);
  // Loading the same path again returns the handle that is already open, so there is one store per
  // file. get_store only looks and answers null for a path that was not loaded.
  expectAnswer("store:load", R"({"path":"auth.json"})", rid);
  expectAnswer("store:get_store", R"({"path":"other.json"})", "null");
  expectAnswer("store:get", r + R"(,"key":"token"})", R"({"exists":false,"value":null})");
  expectAnswer("store:set", r + R"(,"key":"token","value":"tok-1"})", "null");
  expectAnswer("store:set", r + R"(,"key":"userId","value":7})", "null");
  // A stored null is a value. The get below reports it with "exists":true, unlike the missing key
  // above, so callers must look at "exists" and not at the value.
  expectAnswer("store:set", r + R"(,"key":"nothing","value":null})", "null");
  expectAnswer("store:get", r + R"(,"key":"token"})", R"({"exists":true,"value":"tok-1"})");
  expectAnswer("store:get", r + R"(,"key":"nothing"})", R"({"exists":true,"value":null})");
  expectAnswer("store:has", r + R"(,"key":"userId"})", "true");
  // Keys, values and entries come in the order in which they were set, not sorted: "nothing" was
  // set last and stays last.
  expectAnswer("store:keys", r + "}", R"(["token","userId","nothing"])");
  expectAnswer("store:values", r + "}", R"(["tok-1",7,null])");
  expectAnswer("store:entries", r + "}", R"([["token","tok-1"],["userId",7],["nothing",null]])");
  expectAnswer("store:length", r + "}", "3");
  expectAnswer("store:delete", r + R"(,"key":"nothing"})", "true");
  // delete tells whether the key was there, so the second call answers false and is not an error.
  expectAnswer("store:delete", r + R"(,"key":"nothing"})", "false");
  expectAnswer("store:save", r + "}", "null");
  EXPECT_EQ(readFile(dir_ / "data/auth.json"), "{\n  \"token\": \"tok-1\",\n  \"userId\": 7\n}");

  // Closing the handle keeps the file; the handle is gone.
  expectAnswer("resources:close", r + "}", "null");
  // The handle is checked at each call, so a page that keeps a closed one gets an error and not
  // stale data.
  expectError("store:get", r + R"(,"key":"token"})", "no open store has the handle " + rid);
  expectError("resources:close", r + "}", "nothing is open under the handle");
  // The values now come from the saved file. The new handle is used without being compared with
  // the old one, since nothing here requires them to be equal.
  const Answer reopened = bridge_.call("store:load", R"({"path":"auth.json"})");
  expectAnswer("store:get", R"({"rid":)" + reopened.text + R"(,"key":"userId"})", R"({"exists":true,"value":7})");
}

TEST_F(Facilities, StoreDefaultsResetClearAndReload) {
  // The store starts with the default "a" and has automatic saving turned off, so the file may
  // appear only after an explicit save.
  const std::string rid =
      bridge_.call("store:load", R"({"path":"prefs/ui.json","defaults":{"a":1},"autoSave":false})").text;
  const std::string r = R"({"rid":)" + rid;
  expectAnswer("store:set", r + R"(,"key":"b","value":[true]})", "null");
  EXPECT_FALSE(fs::exists(dir_ / "data/prefs/ui.json")) << "no autoSave: nothing written yet";
  expectAnswer("store:entries", r + "}", R"([["a",1],["b",[true]]])");
  // reload throws away the unsaved "b". There is no file yet, so what remains are the defaults.
  expectAnswer("store:reload", r + "}", "null");
  expectAnswer("store:entries", r + "}", R"([["a",1]])");
  // clear removes the defaults' entries as well and leaves nothing, while reset brings the store
  // back to its defaults.
  expectAnswer("store:clear", r + "}", "null");
  expectAnswer("store:length", r + "}", "0");
  expectAnswer("store:reset", r + "}", "null");
  expectAnswer("store:entries", r + "}", R"([["a",1]])");
  expectAnswer("store:save", r + "}", "null");
  EXPECT_EQ(readFile(dir_ / "data/prefs/ui.json"), "{\n  \"a\": 1\n}");
}

TEST_F(Facilities, StoreCallsWithBadArgumentsAreRefusedAndChangeNothing) {
  // The file is valid JSON but a list. Opening it must fail and leave its bytes alone, and not
  // start over with an empty store.
  writeFile(dir_ / "data/broken.json", "[not an object]");
  expectError("store:load", R"({"path":"broken.json"})", "could not be opened");
  EXPECT_EQ(readFile(dir_ / "data/broken.json"), "[not an object]");
  // A store's name has to stay inside the data folder, so a path that climbs out with .. and an
  // absolute path are both refused.
  expectError("store:load", R"({"path":"../outside.json"})", "is not a store name");
  expectError("store:load", R"({"path":"/etc/passwd"})", "is not a store name");
  expectError("store:load", R"({"path":7})", "store:load: the argument \"path\" must be a string");
  expectError("store:load", R"({"path":"a.json","defaults":[1]})", "\"defaults\" must be an object");
  // A working handle, so that the next refusal can only be about the missing value.
  const std::string rid = bridge_.call("store:load", R"({"path":"auth.json"})").text;
  // A value must be present, though it may be null, as the session test shows.
  expectError("store:set", R"({"rid":)" + rid + R"(,"key":"token"})", "the argument \"value\" must be given");
  expectError("store:get", R"({"rid":"x","key":"token"})", "\"rid\" must be a whole number");
  expectError("store:get", R"({"rid":999,"key":"token"})", "no open store has the handle 999");
  EXPECT_FALSE(fs::exists(dir_ / "data/auth.json"));
  // This is where ../outside.json would lie, seen from the data folder.
  EXPECT_FALSE(fs::exists(dir_ / "outside.json"));
}

TEST_F(Facilities, AppAndPathAnswers) {
  expectAnswer("app:name", "{}", "\"Pelorant\"");
  expectAnswer("app:version", "{}", "\"4.3.0\"");
  expectAnswer("app:identifier", "{}", "\"com.pelorant.desktop\"");
  expectAnswer("app:framework_version", "{}", "\"WebKitGTK 2.50.6\"");
  // The context was built without a bundle type, and an empty optional is answered as null.
  expectAnswer("app:bundle_type", "{}", "null");
  struct Case {
    const char* name;
    const char* args;
    const char* answer;
  };
  // These operations work on the text of a path. normalize keeps a final slash, stops at the root
  // for /../x and keeps leading .. parts of a relative path. join treats "/b" as one more part, so
  // a, /b and ../c give a/b/../c and then a/c. resolve starts again at each absolute part, so /z
  // discards /x and y. A name that only starts with a dot has no extension.
  const Case cases[] = {
      {"path:normalize", R"({"path":"/a/b/../c/./d"})", "\"/a/c/d\""},
      {"path:normalize", R"({"path":"a//b/"})", "\"a/b/\""},
      {"path:normalize", R"({"path":"../../x"})", "\"../../x\""},
      {"path:normalize", R"({"path":"/../x"})", "\"/x\""},
      {"path:normalize", R"({"path":""})", "\".\""},
      {"path:join", R"({"paths":["a","/b","../c"]})", "\"a/c\""},
      {"path:join", R"({"paths":[]})", "\".\""},
      {"path:resolve", R"({"paths":["/x","y","/z","w"]})", "\"/z/w\""},
      {"path:dirname", R"({"path":"/a/b/"})", "\"/a\""},
      {"path:dirname", R"({"path":"a"})", "\".\""},
      {"path:dirname", R"({"path":"/"})", "\"/\""},
      {"path:basename", R"({"path":"/a/b.txt"})", "\"b.txt\""},
      {"path:basename", R"({"path":"/a/b.txt","ext":".txt"})", "\"b\""},
      {"path:extname", R"({"path":"index.html"})", "\".html\""},
      {"path:extname", R"({"path":".bashrc"})", "\"\""},
      {"path:is_absolute", R"({"path":"/a"})", "true"},
      {"path:is_absolute", R"({"path":"a"})", "false"},
  };
  for (const auto& c : cases) expectAnswer(c.name, c.args, c.answer);
  expectError("path:resolve_directory", R"({"directory":"secrets"})", "unknown folder \"secrets\"");
  expectError("path:join", R"({"paths":"a"})", "\"paths\" must be a list of strings");
}

TEST_F(Facilities, EventsReachTheListenersOfThePage) {
  // The listener's id is JSON text too and is placed in the expected script and in the unlisten
  // call.
  const std::string id = bridge_.call("event:listen", R"({"event":"sync:done"})").text;
  expectAnswer("event:emit", R"({"event":"sync:done","payload":{"n":1}})", "null");
  // An assertion that stops the test, because the next line reads the first script.
  ASSERT_EQ(scripts_.size(), 1u);
  EXPECT_NE(scripts_[0].find("(\"sync:done\", [" + id + "], {\"n\":1})"), std::string::npos) << scripts_[0];
  // While window_ is null even "main" is unknown; the same target works once the window is set.
  expectError("event:emit_to", R"({"target":"main","event":"x"})", "there is no window \"main\"");
  FakeWindow window;
  window_ = &window;
  expectAnswer("event:emit_to", R"({"target":"main","event":"sync:done"})", "null");
  // No payload was given, so the listener receives null as the script's last argument.
  EXPECT_NE(scripts_.back().find("], null)"), std::string::npos);
  expectError("event:emit_to", R"({"target":"other","event":"x"})", "there is no window \"other\"");
  expectAnswer("event:unlisten", R"({"event":"sync:done","id":)" + id + "}", "null");
  // The name would end up in a script, so one that tries to close a string is refused when a page
  // starts to listen.
  expectError("event:listen", R"j({"event":"a');alert(1);//"})j", "\"event\" must be 1 to 128 letters");
}

TEST_F(Facilities, WindowQueriesReadTheWindowOnceItExists) {
  // A missing window is reported as an error the page can read.
  expectError("window:title", "{}", "the window does not exist yet");
  FakeWindow window;
  window_ = &window;
  expectAnswer("window:title", "{}", "\"Pelorant\"");
  expectAnswer("window:inner_size", "{}", R"({"width":1400,"height":900})");
  expectAnswer("window:scale_factor", "{}", "1.5");
  expectAnswer("window:is_resizable", "{}", "true");
  expectAnswer("window:current", "{}", R"({"label":"main"})");
  expectAnswer("webview:all", "{}", R"([{"label":"main","windowLabel":"main"}])");
  expectAnswer("window:is_maximized", "{}", "false");
  // The toggle changes the fake's flag, and the next query shows it because the state is read
  // afresh for each call.
  expectAnswer("window:toggle_maximize", "{}", "null");
  expectAnswer("window:is_maximized", "{}", "true");
}

TEST_F(Facilities, TheBundledServerRunsWithAnyArguments) {
  // A shell script takes the server's place. It prints each argument followed by a bar, writes a
  // line to the error output, adds the byte 0xff (octal 377) to the standard output and exits with
  // code 3. Mode 0755 makes it executable.
  writeFile(dir_ / "bundle/desktop-server",
            "#!/bin/sh\nprintf 'args:%s|' \"$@\"\necho oops >&2\nprintf '\\377'\nexit 3\n", 0755);
  const Answer answer = bridge_.call("process:execute", R"({"program":"desktop-server","args":["a b","--x"]})");
  ASSERT_TRUE(answer.ok) << answer.text;
  // "a b" arrives as one argument, so no shell splits the list. The byte 0xff is not valid UTF-8
  // and appears as the replacement character. Exit code 3 is part of a successful answer: the call
  // fails only when the program cannot be run.
  EXPECT_EQ(answer.text, R"({"code":3,"signal":null,"stdout":"args:a b|args:--x|�","stderr":"oops\n"})");

  const Answer spawned = bridge_.call("process:spawn", R"({"program":"desktop-server","args":["z"]})");
  ASSERT_TRUE(spawned.ok) << spawned.text;
  // The process id differs from run to run, so only its form is checked: a positive whole number.
  EXPECT_TRUE(std::regex_match(spawned.text, std::regex(R"(\{"pid":[1-9][0-9]*\})"))) << spawned.text;
  bridge_.call("event:listen", R"({"event":"process:exit"})");
  // The events were emitted before anyone listened; listening now, a second run reports.
  bridge_.call("process:spawn", R"({"program":"desktop-server"})");
  // The exit is reported through tasks posted to this thread, so they have to be run while
  // waiting. The page listens to process:exit alone, so output events leave no script, and the
  // first script to appear is the exit.
  ASSERT_TRUE(testing::eventually([&] {
    bridge_.runPosted();
    return !scripts_.empty();
  }));
  EXPECT_NE(scripts_.back().find("\"process:exit\""), std::string::npos);
  EXPECT_NE(scripts_.back().find("\"code\":3"), std::string::npos) << scripts_.back();

  // The list holds a number, which is refused and not turned into the text "1".
  const Answer missing = bridge_.call("process:execute", R"({"program":"desktop-server","args":[1]})");
  EXPECT_FALSE(missing.ok);
  // With the program gone, the call itself fails and passes on the system's reason, unlike the
  // exit code 3 above.
  fs::remove(dir_ / "bundle/desktop-server");
  const Answer gone = bridge_.call("process:execute", R"({"program":"desktop-server"})");
  EXPECT_FALSE(gone.ok);
  EXPECT_NE(gone.text.find("No such file or directory"), std::string::npos) << gone.text;
}

}  // namespace
}  // namespace pelorant::host::facilities
