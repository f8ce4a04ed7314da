#pragma once
// The host's one error type: a message written for the person who reads it (a bridge
// answer shown by the UI, a start-up failure on standard error).

#include <stdexcept>
#include <string>
#include <string_view>

namespace pelorant::host {

class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// "<what>: <the system's text for errnum>", e.g. "Could not read /x: Permission denied".
HostError systemError(std::string_view what, int errnum);

/// The system's text for an errno value.
std::string errorText(int errnum);

}  // namespace pelorant::host
