# The build's settings: where the program finds the maker's price service and pages.
# They default to the bundled reference service on this machine.
set(GEMVALO_SERVICE_PORT 18765 CACHE STRING "Port of the bundled reference price service")
set(GEMVALO_SERVICE_URL "http://127.0.0.1:${GEMVALO_SERVICE_PORT}/WebServices/GemvaloService.asmx?WSDL"
    CACHE STRING "Address of the price service that the window calls")
set(GEMVALO_SERVICE_NAMESPACE "http://gemvalo.example/"
    CACHE STRING "XML namespace of the price service (absolute http URI ending in /)")
set(GEMVALO_HOME_URL "http://127.0.0.1:${GEMVALO_SERVICE_PORT}/"
    CACHE STRING "The maker's home page")
set(GEMVALO_CHAT_FALLBACK_URL "http://127.0.0.1:${GEMVALO_SERVICE_PORT}/company.php?arg=quenlor&style=1&kf=quenlor&kflist=off&kfstat=1&zdkf_type=1"
    CACHE STRING "Customer-service chat page used when the service names none")
if(NOT GEMVALO_SERVICE_PORT MATCHES "^[0-9]+$")
  message(FATAL_ERROR "GEMVALO_SERVICE_PORT must be a port number, not '${GEMVALO_SERVICE_PORT}'")
endif()

# For the program: a header of constants.
configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildSettings.h.in
               ${CMAKE_BINARY_DIR}/generated/settings/BuildSettings.h @ONLY)
add_library(gemvalo_settings INTERFACE)
gemvalo_part(gemvalo_settings FOLDER settings)

# For the scripts (make run, the end-to-end test): the same values as shell variables, each in
# single quotes so that '&' and '?' in an address stay literal.
foreach(name GEMVALO_SERVICE_URL GEMVALO_SERVICE_NAMESPACE)
  string(REPLACE "'" "'\\''" ${name}_SH "${${name}}")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildSettings.sh.in
               ${CMAKE_BINARY_DIR}/generated/settings.sh @ONLY)
