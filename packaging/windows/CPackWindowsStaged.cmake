# Runs in CPack once the files to ship are staged: they must be exactly what the programs load,
# and the setup tells Windows how much room they take.

# Packaging alone may leave out one staged file (cpack -D CPACK_GEMVALO_LEAVE_OUT=licenses/...):
# the setup's test makes a newer setup so, to see that an upgrade removes what the newer version
# no longer ships.
if(DEFINED CPACK_GEMVALO_LEAVE_OUT)
  set(left_out ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${CPACK_GEMVALO_LEAVE_OUT})
  if(NOT EXISTS ${left_out} OR IS_DIRECTORY ${left_out})
    message(FATAL_ERROR "CPACK_GEMVALO_LEAVE_OUT: ${CPACK_GEMVALO_LEAVE_OUT} is no staged file")
  endif()
  file(REMOVE ${left_out})
endif()
execute_process(COMMAND bash ${CPACK_GEMVALO_CHECK_IMPORTS} ${CPACK_TEMPORARY_INSTALL_DIRECTORY}
                COMMAND_ERROR_IS_FATAL ANY)
# Signed when the maker gave its certificate, before the room is measured: signatures take some.
file(GLOB_RECURSE programs LIST_DIRECTORIES false
     ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.exe ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.dll)
list(LENGTH programs count)
if(CPACK_GEMVALO_SIGN)
  execute_process(COMMAND sh -c "${CPACK_GEMVALO_SIGN} \"$@\"" sign ${programs}
                  COMMAND_ERROR_IS_FATAL ANY)
  message(STATUS "Gemvalo for Windows: ${count} programs and DLLs signed")
elseif(CPACK_GENERATOR STREQUAL "NSIS")
  # Said once, not for the zip again.
  message(STATUS "Gemvalo for Windows: the setup, the zip and their ${count} programs and DLLs "
                 "are unsigned: no code-signing certificate given (GEMVALO_SIGN_PKCS12, "
                 "GEMVALO_SIGN_PASSWORD_FILE)")
endif()
file(GLOB_RECURSE staged LIST_DIRECTORIES false ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
set(bytes 0)
foreach(file IN LISTS staged)
  file(SIZE ${file} size)
  math(EXPR bytes "${bytes} + ${size}")
endforeach()
math(EXPR CPACK_GEMVALO_INSTALLED_KB "(${bytes} + 1023) / 1024")
message(STATUS "Gemvalo for Windows: ${bytes} bytes in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
