# `cmake --build --target package` on the Windows build: the setup program
# Gemvalo-VERSION-win64-setup.exe (NSIS, with the template beside this file) and the portable
# Gemvalo-VERSION-win64.zip, both in the build folder and both of the install component "windows".

set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_PACKAGE_NAME Gemvalo)
set(CPACK_PACKAGE_VENDOR Gemvalo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Gemvalo;windows;/")
# The zip unpacks into one folder that runs from wherever it is put.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)

# The NSIS generator reads NSIS.template.in from the module path.
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
find_program(GEMVALO_MAKENSIS makensis REQUIRED)
set(CPACK_NSIS_EXECUTABLE ${GEMVALO_MAKENSIS})
# Read by the template.
set(CPACK_GEMVALO_WINDOWS_NAME "${GEMVALO_WINDOWS_NAME}")
set(CPACK_GEMVALO_WINDOWS_ICON "${GEMVALO_WINDOWS_ICON}")
set(CPACK_GEMVALO_SETUP_PICTURE "${GEMVALO_SETUP_PICTURE}")
set(CPACK_GEMVALO_COPYRIGHT_HOLDER "${GEMVALO_COPYRIGHT_HOLDER}")
set(CPACK_GEMVALO_RUNNING_MUTEX "${GEMVALO_RUNNING_MUTEX}")

# Once the files are staged: each package's own name, the import check, the installed size.
set(CPACK_GEMVALO_CHECK_IMPORTS ${PROJECT_SOURCE_DIR}/scripts/windows/check-imports.sh)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackWindowsOptions.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/CPackWindowsStaged.cmake)

include(CPack)
