# The release in one place: the project's version, which the top entry of the Debian changelog
# must name, with that entry's date as the release date, and the copyright line of LICENSE. The
# programs' --version, the packages, the manual pages and the AppStream metadata all take them
# from here.

set(GEMVALO_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
set(GEMVALO_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${GEMVALO_CHANGELOG} ${GEMVALO_LICENSE})

file(READ ${GEMVALO_CHANGELOG} changelog)
if(NOT changelog MATCHES "^gemvalo \\(([^)]+)\\) [^\n]*\n")
  message(FATAL_ERROR "${GEMVALO_CHANGELOG} does not begin with an entry 'gemvalo (VERSION) ...'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "The top entry of ${GEMVALO_CHANGELOG} is version ${CMAKE_MATCH_1}, "
                      "the project is version ${PROJECT_VERSION}: add an entry for the release")
endif()
if(NOT changelog MATCHES "\n -- [^\n]*>  ([^\n]+)\n")
  message(FATAL_ERROR "${GEMVALO_CHANGELOG}: the top entry has no trailer line ' -- NAME <MAIL>  DATE'")
endif()
set(release_stamp "${CMAKE_MATCH_1}")
execute_process(COMMAND date -u -d "${release_stamp}" +%s
                OUTPUT_VARIABLE GEMVALO_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND date -u -d "@${GEMVALO_RELEASE_EPOCH}" +%Y-%m-%d
                OUTPUT_VARIABLE GEMVALO_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

file(READ ${GEMVALO_LICENSE} license)
if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n")
  message(FATAL_ERROR "${GEMVALO_LICENSE} has no line 'Copyright (c) YEARS HOLDER'")
endif()
set(GEMVALO_COPYRIGHT_HOLDER "${CMAKE_MATCH_1}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/Version.h.in ${CMAKE_BINARY_DIR}/generated/settings/Version.h @ONLY)
