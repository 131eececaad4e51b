# Read by CPack once for each generator. The version is the project's unless packaging alone is
# given another (cpack -D CPACK_PACKAGE_VERSION=...: the setup's test makes a newer setup so,
# without a second build); the file name and the setup's version information follow it.
if(NOT CPACK_PACKAGE_VERSION MATCHES "^([0-9]+)\\.([0-9]+)(\\.([0-9]+))?$")
  message(FATAL_ERROR "The version '${CPACK_PACKAGE_VERSION}' is not MAJOR.MINOR or MAJOR.MINOR.PATCH")
endif()
# MAJOR.MINOR.PATCH, with patch 0 where the version has none.
set(CPACK_GEMVALO_VERSION_FULL "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.0")
if(NOT "${CMAKE_MATCH_4}" STREQUAL "")
  set(CPACK_GEMVALO_VERSION_FULL "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_4}")
endif()
set(CPACK_PACKAGE_FILE_NAME "Gemvalo-${CPACK_PACKAGE_VERSION}-win64")
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-setup")
endif()
