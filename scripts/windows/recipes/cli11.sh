# CLI11's headers and its CMake package (CLI11::CLI11) for the programs' command lines; header-only,
# so its own install only copies the headers and writes the package files.
DEB_SOURCE=cli11
DEB_VERSION=2.1.2+ds-1
DSC_SHA256=bb685eff351ca4fb77cf194f5ffb80e47f96989fc200f21241eb9eb320cfbc9c
POOL=main/c/cli11

recipe_build() { # work folder, install prefix
  build_with_cmake "$1" "$2" \
    -DBUILD_TESTING=OFF \
    -DCLI11_BUILD_TESTS=OFF \
    -DCLI11_BUILD_EXAMPLES=OFF \
    -DCLI11_BUILD_DOCS=OFF \
    -DCLI11_INSTALL=ON
}
