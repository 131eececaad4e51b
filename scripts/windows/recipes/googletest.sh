# GoogleTest and GoogleMock, static, for the tests.
DEB_SOURCE=googletest
DEB_VERSION=1.12.1-0.2
DSC_SHA256=cc90251040c145be18d5090787d9ec79e48217c6cef3ae78eb20f0e31551404c
POOL=main/g/googletest

recipe_build() { # work folder, install prefix
  build_with_cmake "$1" "$2" \
    -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_GMOCK=ON \
    -Dgtest_disable_pthreads=OFF
}
