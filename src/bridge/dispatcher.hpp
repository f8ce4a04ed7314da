#pragma once
// Routes a message from the page to its command or facility operation: host commands are
// open to the window; facility operations pass the permission set and its scopes first.
// Anything else is refused with an error text and has no effect.

#include "bridge/call.hpp"
#include "bridge/permissions.hpp"
#include "bridge/responder.hpp"

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace pelorant::host::bridge {

/// Handles one call. A handler answers through the Responder, before it returns or later
/// from any thread; a HostError it throws becomes the answer's error text.
using Handler = std::function<void(const Call& call, const Responder& responder)>;

class Dispatcher {
 public:
  /// Constructed on the main thread; `post` runs tasks there.
  Dispatcher(PermissionSet permissions, Responder::Post post);

  /// A host command: callable without a grant.
  void addCommand(std::string name, Handler handler);
  /// A facility operation: callable when the permission set grants it, within its scope.
  void addOperation(std::string name, Handler handler);

  /// Handles one message from the page, JSON text {"name": "...", "args": {...}}, and
  /// answers through `deliver` on the main thread.
  void handle(std::string_view message, Responder::Deliver deliver);

  const PermissionSet& permissions() const { return permissions_; }
  bool knows(std::string_view name) const;

 private:
  PermissionSet permissions_;
  Responder::Post post_;
  std::thread::id mainThread_;
  std::map<std::string, Handler, std::less<>> commands_;
  std::map<std::string, Handler, std::less<>> operations_;
};

}  // namespace pelorant::host::bridge
