# Qt 6 base as DLLs (LGPL-3: a user may replace them), release: Core, Gui, Widgets, PrintSupport
# (the quote's preview, printing and PDF) and Test, the windows and offscreen platform plugins and
# the windowsvista style (the window's message boxes, line edit and spin fields are drawn by the
# style). The moc, rcc and uic of the host's Qt of the same version generate code, so no Qt tool
# is built for Windows.
DEB_SOURCE=qt6-base
DEB_VERSION=6.4.2+dfsg-10
DSC_SHA256=1b4b5c8610a553d4211fa81e268b1a3b0a6339ae5444fdb7e60d7616da651970
POOL=main/q/qt6-base

recipe_build() { # work folder, install prefix
  # The modules the program does not use are off. Tablet events need the Wacom header that
  # Debian's tarball leaves out for its licence. OpenGL stays on: the windows platform plugin of
  # this version does not compile without it. Direct2D 1.1 is off only to leave out the Direct2D
  # platform plugin, which compiles the windows plugin's sources a second time; DirectWrite stays
  # for the font engine. zlib is Debian's MinGW build, linked in statically;
  # freetype, harfbuzz, libpng and pcre2 are the copies in Qt's tarball (the offscreen platform
  # reads fonts with freetype).
  with_static_zlib build_with_cmake "$1" "$2" \
    -DBUILD_SHARED_LIBS=ON \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF \
    -DQT_BUILD_TESTS=OFF \
    -DQT_BUILD_BENCHMARKS=OFF \
    -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF \
    -DFEATURE_androiddeployqt=OFF \
    -DFEATURE_network=OFF \
    -DFEATURE_sql=OFF \
    -DFEATURE_dbus=OFF \
    -DFEATURE_printsupport=ON \
    -DFEATURE_concurrent=OFF \
    -DFEATURE_xml=OFF \
    -DFEATURE_tabletevent=OFF \
    -DFEATURE_opengl=ON \
    -DFEATURE_vulkan=OFF \
    -DFEATURE_direct2d1_1=OFF \
    -DFEATURE_testlib=ON \
    -DFEATURE_icu=OFF \
    -DFEATURE_glib=OFF \
    -DFEATURE_zstd=OFF \
    -DFEATURE_jpeg=OFF \
    -DFEATURE_system_zlib=ON \
    -DFEATURE_freetype=ON \
    -DFEATURE_system_freetype=OFF \
    -DFEATURE_harfbuzz=ON \
    -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_png=ON \
    -DFEATURE_system_png=OFF \
    -DFEATURE_pcre2=ON \
    -DFEATURE_system_pcre2=OFF \
    -DFEATURE_doubleconversion=ON \
    -DFEATURE_system_doubleconversion=OFF
}
