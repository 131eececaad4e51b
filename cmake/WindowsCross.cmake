# The Windows build made on Linux. GEMVALO_GCC_RUNTIME_DLLS: the GCC runtime DLLs that the
# programs and the Qt DLLs import, from the cross compiler, which the tests find under Wine and
# the setup ships. The tests run under Wine through gemvalo-wine, which
# CMAKE_CROSSCOMPILING_EMULATOR names (see the windows preset).

set(GEMVALO_GCC_RUNTIME_DLLS)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "The cross compiler has no ${dll}")
  endif()
  get_filename_component(path "${path}" REALPATH)
  list(APPEND GEMVALO_GCC_RUNTIME_DLLS ${path})
endforeach()

if(NOT GEMVALO_WINDOWS_DEPS)
  message(FATAL_ERROR "GEMVALO_WINDOWS_DEPS is not set: scripts/windows/build-deps.sh prints it")
endif()

# Wine finds the DLLs on WINEPATH: Qt's (its plugins beside them, found from Qt6Core.dll) and the
# GCC runtime's. Wine maps the host's file system to drive Z:.
set(wine_path "Z:${GEMVALO_WINDOWS_DEPS}/bin")
foreach(dll ${GEMVALO_GCC_RUNTIME_DLLS})
  get_filename_component(dir "${dll}" DIRECTORY)
  list(APPEND wine_path "Z:${dir}")
endforeach()
list(REMOVE_DUPLICATES wine_path)
string(REPLACE "/" "\\" wine_path "${wine_path}")

# Windows' offscreen platform reads fonts only from one folder: the faces that stand in for the
# design's fonts, as on Linux.
set(font_dir ${CMAKE_BINARY_DIR}/wine/fonts)
file(MAKE_DIRECTORY ${font_dir})
foreach(font
    /usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf
    /usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf
    /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
    /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
    /usr/share/fonts/truetype/wqy/wqy-microhei.ttc
    /usr/share/fonts/truetype/wqy/wqy-zenhei.ttc)
  if(NOT EXISTS ${font})
    message(FATAL_ERROR "${font} is missing: run scripts/windows/install-deps.sh")
  endif()
  get_filename_component(name ${font} NAME)
  file(CREATE_LINK ${font} ${font_dir}/${name} SYMBOLIC)
endforeach()

set(GEMVALO_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine/prefix)
set(GEMVALO_WINE_PATH "${wine_path}")
set(GEMVALO_WINE_FONTS "Z:${font_dir}")
set(GEMVALO_WINE_LOGS ${CMAKE_BINARY_DIR}/wine/logs)
set(GEMVALO_WINE_PREFIX_SCRIPT ${PROJECT_SOURCE_DIR}/scripts/windows/wine-prefix.sh)
configure_file(${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/gemvalo-wine.in
               ${CMAKE_BINARY_DIR}/gemvalo-wine @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
