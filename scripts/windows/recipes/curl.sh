# libcurl, static, HTTP and HTTPS only, with Schannel: Windows' own TLS and certificate store,
# no OpenSSL and no CA bundle to ship. zlib is Debian's MinGW build, linked in statically.
DEB_SOURCE=curl
DEB_VERSION=7.88.1-10+deb12u15
DSC_SHA256=2744f12e3aef161c0361743fa1b318296b122e566e47f381e4a63320fbcc23f4
POOL=main/c/curl

recipe_build() { # work folder, install prefix
  with_static_zlib build_with_cmake "$1" "$2" \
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
    -DCURL_ZLIB=ON
}
