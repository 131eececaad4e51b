# Boost's headers (Asio for the tests' small servers); no Boost library is compiled. Debian's
# source keeps each library's headers in libs/NAME/include/boost: they are joined as Boost's own
# "b2 headers" joins them.
DEB_SOURCE=boost1.74
DEB_VERSION=1.74.0+ds1-21
DSC_SHA256=864ad1a08599ac878b277acbd55cd29602ca575951a986f5f3e5a63f423fef04
POOL=main/b/boost1.74

recipe_build() { # work folder, install prefix
  unpack_debian_source "$1/src"
  local dirs dir
  dirs="$(find "$1/src/libs" -type d -path '*/include/boost' -not -path '*/test/*' | sort)"
  [ -n "$dirs" ] || { echo "no headers under $1/src/libs" >&2; return 1; }
  mkdir -p "$2/include/boost"
  while read -r dir; do
    cp -a "$dir/." "$2/include/boost/"
  done <<<"$dirs"
}
