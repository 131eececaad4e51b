# libcurl, static, HTTP and HTTPS only, with Schannel: Windows' own TLS and certificate store,
# no OpenSSL and no CA bundle to ship. zlib is Debian's MinGW build, linked in statically.
DEB_SOURCE=curl
DEB_VERSION=7.88.1-10+deb12u15
DSC_SHA256=2744f12e3aef161c0361743fa1b318296b122e566e47f381e4a63320fbcc23f4
POOL=main/c/curl

recipe_build() { # work folder, install prefix
  unpack_debian_source "$POOL" "$1/src"
  cmake -S "$1/src" -B "$1/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$2" \
    -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_CURL_EXE=OFF \
    -DBUILD_TESTING=OFF \
    -DENABLE_MANUAL=OFF \
    -DHTTP_ONLY=ON \
    -DCURL_USE_SCHANNEL=ON \
    -DCURL_USE_OPENSSL=OFF \
    -DCURL_USE_LIBSSH2=OFF \
    -DCURL_USE_LIBSSH=OFF \
    -DCURL_USE_GSSAPI=OFF \
    -DUSE_NGHTTP2=OFF \
    -DUSE_LIBIDN2=OFF \
    -DUSE_WIN32_IDN=OFF \
    -DCURL_BROTLI=OFF \
    -DCURL_ZSTD=OFF \
    -DCURL_CA_BUNDLE=none \
    -DCURL_CA_PATH=none \
    -DCURL_ZLIB=ON \
    -DZLIB_INCLUDE_DIR="$SYSROOT/include" \
    -DZLIB_LIBRARY="$SYSROOT/lib/libz.a"
  cmake --build "$1/build" -j "$JOBS"
  cmake --install "$1/build"
}
