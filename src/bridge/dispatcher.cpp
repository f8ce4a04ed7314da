/*
 * Takes a JSON message through parsing, name lookup, the permission check and the handler, and
 * turns a failure at any of these steps into an error answer. Host commands and facility
 * operations live in separate maps, and only the latter consult the permission set. The responder
 * is created before anything can fail, so each early return has already answered the page.
 */
#include "bridge/dispatcher.hpp"

#include "support/errors.hpp"

namespace pelorant::host::bridge {

Dispatcher::Dispatcher(PermissionSet permissions, Responder::Post post)
    : permissions_(std::move(permissions)), post_(std::move(post)), mainThread_(std::this_thread::get_id()) {}

// Registering a name again replaces its handler.
void Dispatcher::addCommand(std::string name, Handler handler) { commands_[std::move(name)] = std::move(handler); }
void Dispatcher::addOperation(std::string name, Handler handler) { operations_[std::move(name)] = std::move(handler); }

bool Dispatcher::knows(std::string_view name) const {
  return commands_.find(name) != commands_.end() || operations_.find(name) != operations_.end();
}

void Dispatcher::handle(std::string_view message, Responder::Deliver deliver) {
  const Responder responder(std::move(deliver), post_, mainThread_);

  JsonTree parsed;
  try {
    parseJson(parsed, message, "The bridge message");
  } catch (const EngineError& error) {
    responder.fail(error.what());
    return;
  }
  const Json* nameValue = member(parsed, "name");
  if (nameValue == nullptr || !nameValue->IsString()) {
    responder.fail("The bridge message names no command");
    return;
  }
  const std::string name(view(*nameValue));

  JsonTree args;
  args.SetObject();
  if (Json* given = member(parsed, "args"); given != nullptr && !given->IsNull()) {
    if (!given->IsObject()) {
      responder.fail(name + ": the arguments must be an object");
      return;
    }
    // Copied with the allocator of args, so that tree holds its own data and can be moved into the
    // call apart from the parsed message.
    args.CopyFrom(*given, args.GetAllocator());
  }

  const Handler* handler = nullptr;
  // Commands are looked up first, so a name present in both maps runs as the command, without a
  // permission check.
  if (auto command = commands_.find(name); command != commands_.end()) {
    handler = &command->second;
  } else if (auto operation = operations_.find(name); operation != operations_.end()) {
    if (auto refused = permissions_.refusal(name, args)) {
      responder.fail(*refused);
      return;
    }
    handler = &operation->second;
  } else if (permissions_.grants(name)) {
    responder.fail("\"" + name + "\" is not available in this host");
    return;
  } else {
    responder.fail("Unknown command \"" + name + "\"");
    return;
  }

  // The call and the responder are locals of this function, so a handler that answers after
  // returning must keep its own copies of what it needs.
  const Call call(name, std::move(args));
  try {
    (*handler)(call, responder);
  } catch (const HostError& error) {
    // Passed on unprefixed, as argument errors already start with the call's name; the other two
    // catches add it. If the handler answered before throwing, that first answer stands and this
    // one is dropped.
    responder.fail(error.what());
  } catch (const EngineError& error) {
    responder.fail(name + ": " + error.what());
  } catch (const std::exception& error) {
    responder.fail(name + " failed: " + error.what());
  }
}

}  // namespace pelorant::host::bridge
