# The version rules of the host's package apply unchanged: it is header-only.
include(/usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)
