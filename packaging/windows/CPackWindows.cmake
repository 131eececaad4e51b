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

# Signing, when the maker gives its code-signing certificate: each program and DLL once staged
# (after stripping, so the setup and the zip carry the same signed files), then the uninstaller
# and the setup as makensis writes them, all by scripts/windows/sign.sh. The cache holds where the
# certificate and its password file are, never the password.
set(GEMVALO_SIGN_PKCS12 "" CACHE FILEPATH
    "The maker's code-signing certificate with its key (PKCS#12); empty: the build is unsigned")
set(GEMVALO_SIGN_PASSWORD_FILE "" CACHE FILEPATH "The file holding the PKCS#12 file's password")
set(GEMVALO_SIGN_TIMESTAMP_URL "" CACHE STRING "An RFC 3161 timestamp server; empty: none")
set(CPACK_GEMVALO_SIGN "")
if(GEMVALO_SIGN_PKCS12 OR GEMVALO_SIGN_PASSWORD_FILE)
  foreach(name GEMVALO_SIGN_PKCS12 GEMVALO_SIGN_PASSWORD_FILE)
    if(NOT IS_ABSOLUTE "${${name}}" OR NOT EXISTS "${${name}}")
      message(FATAL_ERROR "${name} is '${${name}}', not the absolute path of a file: signing needs "
                          "both GEMVALO_SIGN_PKCS12 and GEMVALO_SIGN_PASSWORD_FILE")
    endif()
  endforeach()
  find_program(GEMVALO_OSSLSIGNCODE osslsigncode REQUIRED)
  # One command line for sh, which makensis runs for the uninstaller and the setup, and the
  # staging step for the programs: each value in single quotes, and none of the characters that
  # CPack's configuration file or the template would read as its own.
  foreach(name GEMVALO_SIGN_PKCS12 GEMVALO_SIGN_PASSWORD_FILE GEMVALO_SIGN_TIMESTAMP_URL
      GEMVALO_HOME_URL)
    if("${${name}}" MATCHES "[\"'$`\\]")
      message(FATAL_ERROR "${name} must hold none of \" ' $ ` \\ to be passed to the signing")
    endif()
    string(APPEND CPACK_GEMVALO_SIGN "${name}='${${name}}' ")
  endforeach()
  string(APPEND CPACK_GEMVALO_SIGN "bash '${PROJECT_SOURCE_DIR}/scripts/windows/sign.sh'")
endif()

include(CPack)
