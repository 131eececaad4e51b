# Runs in CPack once the files to ship are staged: they must be exactly what the programs load,
# and the setup tells Windows how much room they take.
execute_process(COMMAND bash ${CPACK_GEMVALO_CHECK_IMPORTS} ${CPACK_TEMPORARY_INSTALL_DIRECTORY}
                COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE staged LIST_DIRECTORIES false ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
set(bytes 0)
foreach(file IN LISTS staged)
  file(SIZE ${file} size)
  math(EXPR bytes "${bytes} + ${size}")
endforeach()
math(EXPR CPACK_GEMVALO_INSTALLED_KB "(${bytes} + 1023) / 1024")
message(STATUS "Gemvalo for Windows: ${bytes} bytes in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
