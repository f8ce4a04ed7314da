# Embeds a script file as the body of a C++ function returning its text.
# Usage: cmake -DINPUT=<file.js> -DOUTPUT=<file.cpp> -P embed_script.cmake
file(READ ${INPUT} text)
string(FIND "${text}" ")pelorant_js\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter )pelorant_js\"")
endif()
get_filename_component(name ${INPUT} NAME)
file(WRITE ${OUTPUT} "// Generated from ${name}; do not edit.
#include \"bridge/runtime.hpp\"

namespace pelorant::host::bridge {

std::string_view runtimeScript() {
  static constexpr char kScript[] = R\"pelorant_js(${text})pelorant_js\";
  return {kScript, sizeof kScript - 1};
}

}  // namespace pelorant::host::bridge
")
