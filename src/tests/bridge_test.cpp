// The dispatcher: host commands, facility operations behind the permission set, and every
// malformed or unknown call refused with a text and no effect.
#include "bridge/dispatcher.hpp"
#include "bridge/events.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace pelorant::host::bridge {
namespace {

using testing::Answer;
using testing::BridgeHarness;

// Commands and facility operations are called the same way, by name with a JSON object of
// arguments. The test covers a handler that reads an argument and one that reads none.
TEST(Dispatcher, RoutesCommandsAndGrantedOperations) {
  BridgeHarness bridge;
  bridge.dispatcher.addCommand("echo_cmd", [](const Call& call, const Responder& r) {
    // A successful answer is JSON text, so the argument has to be encoded again. The message's \"
    // is decoded to a plain quote by the parser, and jsonText puts the outer quotes and the
    // escapes back, giving "hi \"there\"" once more.
    r.succeed(jsonText(call.string("text")));
  });
  // The handler supplies its own JSON quotes; without them 4.3.0 would not be valid JSON.
  bridge.dispatcher.addOperation("app:version", [](const Call&, const Responder& r) { r.succeed("\"4.3.0\""); });
  const Answer command = bridge.call("echo_cmd", R"({"text":"hi \"there\""})");
  EXPECT_TRUE(command.ok);
  EXPECT_EQ(command.text, R"("hi \"there\"")");
  const Answer operation = bridge.call("app:version");
  EXPECT_TRUE(operation.ok);
  EXPECT_EQ(operation.text, "\"4.3.0\"");
  // Arguments may be left out.
  EXPECT_TRUE(bridge.send(R"({"name":"app:version"})").ok);
  EXPECT_TRUE(bridge.send(R"({"name":"app:version","args":null})").ok);
}

TEST(Dispatcher, RefusesBadMessagesUnknownNamesAndUngrantedOperations) {
  BridgeHarness bridge;
  // Both handlers below raise this counter, so a zero at the end shows that every refusal came
  // before a handler ran.
  std::atomic<int> ran = 0;
  // A real operation of the facility that the window's permission set does not grant.
  bridge.dispatcher.addOperation("window:close", [&ran](const Call&, const Responder& r) {
    ++ran;
    r.succeed("null");
  });
  // Its two rows are refused with "cannot be opened" and not with the permission text, so here the
  // refusal depends on the url argument and not on the operation's name.
  bridge.dispatcher.addOperation("opener:open_url", [&ran](const Call&, const Responder& r) {
    ++ran;
    r.succeed("null");
  });
  struct Case {
    const char* message;
    const char* error;
  };
  // The rows go from text that does not parse, through messages without a usable name, to names
  // and arguments that are refused. This test adds no handler for app:version, yet its rows with a
  // list or a string as arguments expect the complaint about the arguments, so their shape has to
  // be checked before a missing handler is reported. app:name shows what a known operation without
  // a handler answers, which differs from "Unknown command".
  const Case cases[] = {
      {"not json", "The bridge message is not valid JSON"},
      {"", "The bridge message is not valid JSON"},
      {R"({"name":"app:version")", "not valid JSON"},
      {"[]", "The bridge message names no command"},
      {R"({"args":{}})", "The bridge message names no command"},
      {R"({"name":42})", "The bridge message names no command"},
      {R"({"name":"nope"})", "Unknown command \"nope\""},
      {R"({"name":"fs:read_file","args":{"path":"/etc/passwd"}})", "Unknown command \"fs:read_file\""},
      {R"({"name":"window:close"})", "\"window:close\" is not allowed in this window"},
      {R"({"name":"app:version","args":[1]})", "app:version: the arguments must be an object"},
      {R"({"name":"app:version","args":"x"})", "app:version: the arguments must be an object"},
      {R"({"name":"app:name"})", "\"app:name\" is not available in this host"},
      {R"({"name":"opener:open_url","args":{"url":"file:///etc/passwd"}})", "cannot be opened"},
      {R"j({"name":"opener:open_url","args":{"url":"javascript:alert(1)"}})j", "cannot be opened"},
  };
  for (const auto& c : cases) {
    const Answer answer = bridge.send(c.message);
    EXPECT_FALSE(answer.ok) << c.message;
    // Only a fragment is searched for, because some answers carry more text around it.
    EXPECT_NE(answer.text.find(c.error), std::string::npos) << c.message << " -> " << answer.text;
  }
  EXPECT_EQ(ran, 0);
}

TEST(Dispatcher, TurnsThrownErrorsIntoAnswersAndAnswersOnce) {
  BridgeHarness bridge;
  bridge.dispatcher.addCommand("fails", [](const Call& call, const Responder&) {
    // badArgument builds the exception and the handler throws it. Its text already starts with the
    // call's name, so it reaches the page unchanged as "fails: the argument ...".
    throw call.badArgument("x", "a string");
  });
  // An exception that is not a HostError knows nothing of the call, so the answer puts the name in
  // front: "boom" becomes "breaks failed: boom".
  bridge.dispatcher.addCommand("breaks", [](const Call&, const Responder&) { throw std::runtime_error("boom"); });
  // The first answer counts. The second success and the failure after it must be dropped, leaving
  // "1".
  bridge.dispatcher.addCommand("twice", [](const Call&, const Responder& r) {
    r.succeed("1");
    r.succeed("2");
    r.fail("3");
  });
  // The answer is already given when the exception leaves the handler, so "late" must not replace
  // it or turn it into an error.
  bridge.dispatcher.addCommand("answers_then_throws", [](const Call&, const Responder& r) {
    r.succeed("1");
    throw HostError("late");
  });
  EXPECT_EQ(bridge.call("fails").text, "fails: the argument \"x\" must be a string");
  EXPECT_EQ(bridge.call("breaks").text, "breaks failed: boom");
  EXPECT_EQ(bridge.call("twice").text, "1");
  const Answer late = bridge.call("answers_then_throws");
  EXPECT_TRUE(late.ok);
  EXPECT_EQ(late.text, "1");
}

TEST(Dispatcher, AnswersFromWorkerThreadsArriveOnTheMainThread) {
  BridgeHarness bridge;
  // The thread that runs the test plays the main thread, since it is the one that calls runPosted
  // below.
  const auto main = std::this_thread::get_id();
  std::thread::id deliveredOn;
  bridge.dispatcher.addCommand("slow", [](const Call&, const Responder& r) {
    // The responder is captured by value because the handler returns long before the thread
    // answers. The sleep keeps the answer from being ready while handle is still running.
    std::thread([r] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      r.succeed("\"done\"");
    }).detach();
  });
  bool answered = false;
  // The callback writes plain local variables without a lock, which works only because it runs on
  // the thread that reads them.
  bridge.dispatcher.handle(R"({"name":"slow"})", [&](bool ok, std::string text) {
    deliveredOn = std::this_thread::get_id();
    answered = ok && text == "\"done\"";
  });
  // Nothing may be delivered before the posted tasks are run, even if the worker has already
  // answered.
  EXPECT_FALSE(answered);
  // Each attempt runs the queued tasks on this thread and then looks at the flag, so the delivery
  // happens inside runPosted.
  ASSERT_TRUE(testing::eventually([&] {
    bridge.runPosted();
    return answered;
  }));
  EXPECT_EQ(deliveredOn, main);
}

TEST(Call, ReadsArgumentsByNameAndType) {
  JsonTree args;
  // Besides one value of each type, the object holds a list with a number in it and an explicit
  // null, for the reads that must refuse or skip them.
  parseJson(args, R"({"s":"text","n":3,"f":2.5,"b":true,"l":["a","b"],"bad":[1],"nul":null})", "args");
  const Call call("op", std::move(args));
  EXPECT_EQ(call.string("s"), "text");
  EXPECT_EQ(call.integer("n"), 3);
  EXPECT_TRUE(call.flag("b", false));
  // The second argument is the fallback for an absent flag. A flag that is present with another
  // type is still an error, as "s" shows below.
  EXPECT_TRUE(call.flag("missing", true));
  EXPECT_EQ(call.strings("l"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(call.strings("missing").empty());
  // An explicit null counts as not given for an optional string.
  EXPECT_FALSE(call.optionalString("nul").has_value());
  // Runs one read and returns the text of its HostError. The fixed text for a read that does not
  // throw makes the comparison fail with a readable message.
  const auto message = [](auto&& read) {
    try {
      read();
    } catch (const HostError& error) {
      return std::string(error.what());
    }
    return std::string("(no error)");
  };
  EXPECT_EQ(message([&] { call.string("n"); }), "op: the argument \"n\" must be a string");
  EXPECT_EQ(message([&] { call.string("missing"); }), "op: the argument \"missing\" must be a string");
  // 2.5 must be refused and not cut down to 2.
  EXPECT_EQ(message([&] { call.integer("f"); }), "op: the argument \"f\" must be a whole number");
  EXPECT_EQ(message([&] { call.flag("s", false); }), "op: the argument \"s\" must be true or false");
  EXPECT_EQ(message([&] { call.strings("bad"); }), "op: the argument \"bad\" must be a list of strings");
  // The true makes the list required. Without it the same missing name gave an empty list above.
  EXPECT_EQ(message([&] { call.strings("missing", true); }),
            "op: the argument \"missing\" must be a list of strings");
}

TEST(EventHub, DeliversToTheListenersOfAnEventUntilTheyGo) {
  std::vector<std::string> scripts;
  // The hub reaches the page only by handing script text to this callback, so recording the texts
  // shows exactly what the page would run.
  EventHub hub([&](const std::string& script) { scripts.push_back(script); });
  const auto a = hub.listen("sync");
  const auto b = hub.listen("sync");
  hub.listen("other");
  hub.emit("sync", R"({"n":1})");
  ASSERT_EQ(scripts.size(), 1u);
  // Both ids travel in one script, so the payload is sent once per event. The name before && makes
  // the script do nothing on a page that has not defined the function.
  EXPECT_EQ(scripts[0], "window.__PELORANT_HOST_DELIVER__ && window.__PELORANT_HOST_DELIVER__(\"sync\", [" +
                            std::to_string(a) + "," + std::to_string(b) + "], {\"n\":1});");
  EXPECT_FALSE(hub.unlisten("other", a));  // an id belongs to its event
  EXPECT_TRUE(hub.unlisten("sync", a));
  EXPECT_TRUE(hub.unlisten("sync", b));
  // The listener of "other" is still there, but an event whose own listeners are gone must produce
  // no script.
  hub.emit("sync", "null");
  EXPECT_EQ(scripts.size(), 1u);
  // clear drops the remaining listener of "other" without its id, so the next emit stays silent.
  hub.clear();
  hub.emit("other", "null");
  EXPECT_EQ(scripts.size(), 1u);

  for (const char* name : {"sync", "process:output", "a/b.c-d_e"}) EXPECT_TRUE(validEventName(name)) << name;
  // The name is placed in script text, as the expected script above shows, so quotes, brackets,
  // spaces and letters outside ASCII are refused, and so is an empty name.
  for (const char* name : {"", "a b", "x');alert(1);('", "ä"}) EXPECT_FALSE(validEventName(name)) << name;
}

}  // namespace
}  // namespace pelorant::host::bridge
