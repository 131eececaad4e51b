# The QR Code generator library's C++ half (qrcodegen::qrcodegen, one source file) for the quote's
# QR code, as a static library. The source package builds it with its own makefile for the build
# machine; a small CMake project beside it builds the same file with the Windows toolchain.
DEB_SOURCE=qr-code-generator
DEB_VERSION=1.8.0-1.1
DSC_SHA256=c883593073ea024fa3d58384c90962e2a7a13b821c398394387162a196e1bb26
POOL=main/q/qr-code-generator
# The archives serve this package's .dsc and upstream tarball but not its debian/ tarball, which
# holds only Debian's build files: the one source file is built from the upstream tarball, and
# the licences are read from the copyright file of Debian's build of the same version.
DEB_COPYRIGHT_FROM=libqrcodegencpp-dev

recipe_build() { # work folder, install prefix
  local work="$1" prefix="$2"
  unpack_upstream_source "$work/src"
  mkdir -p "$work/project"
  cat >"$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(qrcodegencpp CXX)
add_library(qrcodegencpp STATIC "$work/src/cpp/qrcodegen.cpp")
set_target_properties(qrcodegencpp PROPERTIES CXX_STANDARD 11 PUBLIC_HEADER
                      "$work/src/cpp/qrcodegen.hpp")
install(TARGETS qrcodegencpp ARCHIVE DESTINATION lib PUBLIC_HEADER DESTINATION include/qrcodegen)
CMAKE
  cmake --fresh -S "$work/project" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
  cmake --build "$work/build" -j "$JOBS"
  cmake --install "$work/build"
}
