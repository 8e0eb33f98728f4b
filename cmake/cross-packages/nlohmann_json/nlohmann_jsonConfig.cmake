# The header-only JSON library for a cross build. Debian's own config points
# its include path at /usr/include, which would put the host's C library
# headers ahead of the cross compiler's; this one exposes a directory that
# holds only the library's headers.
if(NOT TARGET nlohmann_json::nlohmann_json)
  set(_nlohmann_json_headers /usr/include/nlohmann)
  if(NOT EXISTS ${_nlohmann_json_headers}/json.hpp)
    set(nlohmann_json_FOUND FALSE)
    set(nlohmann_json_NOT_FOUND_MESSAGE "${_nlohmann_json_headers}/json.hpp is missing (Debian package nlohmann-json3-dev)")
    return()
  endif()
  set(_nlohmann_json_include ${CMAKE_BINARY_DIR}/cross-include/nlohmann_json)
  file(MAKE_DIRECTORY ${_nlohmann_json_include})
  file(CREATE_LINK ${_nlohmann_json_headers} ${_nlohmann_json_include}/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${_nlohmann_json_include})
endif()
