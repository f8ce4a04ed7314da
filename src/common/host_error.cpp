#include "common/host_error.hpp"

#include <cstring>

namespace pelorant::host {

std::string errorText(int errnum) {
  char buffer[256];
  // The GNU strerror_r returns the text (maybe not in buffer); the XSI one fills buffer.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  return ::strerror_r(errnum, buffer, sizeof buffer);
#else
  if (::strerror_r(errnum, buffer, sizeof buffer) != 0) return "error " + std::to_string(errnum);
  return buffer;
#endif
}

HostError systemError(std::string_view what, int errnum) {
  return HostError(std::string(what) + ": " + errorText(errnum));
}

}  // namespace pelorant::host
