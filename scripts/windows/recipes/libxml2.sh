# libxml2, static, the parser and the tree only: no iconv (UTF-8 and UTF-16 are built in), no
# zlib, lzma, ICU, HTTP, FTP or Python, and no programs.
DEB_SOURCE=libxml2
DEB_VERSION=2.9.14+dfsg-1.3~deb12u6
DSC_SHA256=d86ce3efb1b75d2781f72f5cdd187474c148a915d610295c85162681bb070a65
POOL=main/libx/libxml2

recipe_build() { # work folder, install prefix
  build_with_cmake "$1" "$2" \
    -DBUILD_SHARED_LIBS=OFF \
    -DLIBXML2_WITH_ICONV=OFF \
    -DLIBXML2_WITH_ICU=OFF \
    -DLIBXML2_WITH_LZMA=OFF \
    -DLIBXML2_WITH_ZLIB=OFF \
    -DLIBXML2_WITH_PYTHON=OFF \
    -DLIBXML2_WITH_HTTP=OFF \
    -DLIBXML2_WITH_FTP=OFF \
    -DLIBXML2_WITH_MODULES=OFF \
    -DLIBXML2_WITH_PROGRAMS=OFF \
    -DLIBXML2_WITH_TESTS=OFF
}
