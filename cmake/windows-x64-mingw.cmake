# Cross-compiles for Windows x64 with Debian's MinGW-w64 (POSIX threads, so std::thread works).
# GEMVALO_WINDOWS_DEPS names the prefix that scripts/windows/build-deps.sh fills (Qt, libcurl,
# libxml2, GoogleTest); every library and header comes from it or from the MinGW sysroot, never
# from the host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_gemvalo_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_gemvalo_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_gemvalo_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_gemvalo_triple}-windres)
set(CMAKE_AR ${_gemvalo_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_gemvalo_triple}-gcc-ranlib-posix CACHE FILEPATH "")

# try_compile projects read this file again without the cache: pass the prefix on.
if(NOT GEMVALO_WINDOWS_DEPS AND DEFINED ENV{GEMVALO_WINDOWS_DEPS})
  set(GEMVALO_WINDOWS_DEPS "$ENV{GEMVALO_WINDOWS_DEPS}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GEMVALO_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${_gemvalo_triple})
if(GEMVALO_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${GEMVALO_WINDOWS_DEPS}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the prefix and the MinGW sysroot.
if(GEMVALO_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} "${GEMVALO_WINDOWS_DEPS}/lib/pkgconfig:/usr/${_gemvalo_triple}/lib/pkgconfig")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "/usr/${_gemvalo_triple}/lib/pkgconfig")
endif()
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
