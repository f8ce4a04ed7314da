// Child processes for page scripts: the scope lets only the bundled local server run.
#include "bridge/call.hpp"
#include "facilities/facilities.hpp"
#include "platform/process.hpp"

#include <atomic>
#include <memory>

namespace pelorant::host::facilities {
namespace {

// Gives two members without the braces, so that callers can place them beside their own. An exit
// with code 0 and no signal gives "code":0,"signal":null.
std::string statusJson(const platform::ExitStatus& status) {
  return "\"code\":" + (status.code ? std::to_string(*status.code) : std::string("null")) +
         ",\"signal\":" + (status.signal ? std::to_string(*status.signal) : std::string("null"));
}

}  // namespace

void addProcessOperations(bridge::Dispatcher& dispatcher, FacilityContext& context) {
  using bridge::Call;
  using bridge::jsonText;
  using bridge::Responder;
  // The permission set has already held "program" to the sidecar's name.
  const auto programOf = [&context](const Call& call) { return context.sidecarFolder / call.string("program"); };

  dispatcher.addOperation("process:execute", [&context, programOf](const Call& call, const Responder& r) {
    // The program and arguments are read here, before the task is queued, so the worker never
    // touches the call and a bad argument throws from the handler itself.
    context.workers.submit([program = programOf(call), args = call.strings("args"), r] {
      try {
        const auto result = platform::execute(program, args);
        // The answer waits for the child's end, as it carries the exit status. A non-zero code
        // still succeeds; only an exception from execute() fails the request.
        r.succeed("{" + statusJson(result.status) + ",\"stdout\":" + jsonText(bridge::validUtf8(result.stdoutText)) +
                  ",\"stderr\":" + jsonText(bridge::validUtf8(result.stderrText)) + "}");
      } catch (const std::exception& error) {
        r.fail(std::string("process:execute: ") + error.what());
      }
    });
  });

  dispatcher.addOperation("process:spawn", [&context, programOf](const Call& call, const Responder& r) {
    // Shared, because the callbacks outlive this handler, and 0 until the spawn returns. An event
    // reads it when its posted task runs, not when the output arrives, so it carries the real pid.
    auto pid = std::make_shared<std::atomic<pid_t>>(0);
    platform::PipedChild child;
    child.program = programOf(call);
    child.args = call.strings("args");
    // Output and the end arrive on reader threads; events go out from the main thread,
    // after the spawn below has stored the pid.
    child.onOutput = [&context, pid](platform::Stream stream, std::string_view data) {
      // data is only a view, so the text is made from it here, on the reader thread, before the
      // task is posted.
      context.post([&context, pid, stream, text = bridge::validUtf8(data)] {
        context.events.emit("process:output", "{\"pid\":" + std::to_string(pid->load()) + ",\"stream\":" +
                                                  (stream == platform::Stream::Stdout ? "\"stdout\"" : "\"stderr\"") +
                                                  ",\"data\":" + jsonText(text) + "}");
      });
    };
    child.onExit = [&context, pid](platform::ExitStatus status) {
      context.post([&context, pid, status] {
        context.events.emit("process:exit", "{\"pid\":" + std::to_string(pid->load()) + "," + statusJson(status) + "}");
      });
    };
    try {
      pid->store(platform::spawnPiped(child));
    } catch (const HostError& error) {
      // Only a HostError gains the operation's name; other exceptions pass through unchanged.
      throw HostError(std::string("process:spawn: ") + error.what());
    }
    r.succeed("{\"pid\":" + std::to_string(pid->load()) + "}");
  });
}

}  // namespace pelorant::host::facilities
