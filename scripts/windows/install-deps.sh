#!/usr/bin/env bash
# Puts the Debian packages of the Windows build onto this machine, beside the Linux build's (whose
# gemvalo_render draws the pictures): the MinGW-w64 cross compiler with POSIX threads, its zlib,
# the tools that unpack Debian's source packages (and, in the build's test, make and sign a small
# archive of them), NSIS for the setup program, osslsigncode to sign
# what it ships, Wine and Xvfb for the tests, and Python for the static file server of their proxy
# setup script.
set -euo pipefail
exec bash "$(dirname "$0")/../install-deps.sh" \
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev \
  binutils-mingw-w64-x86-64 dpkg-dev xz-utils gpg apt-utils libqrcodegencpp-dev \
  nsis osslsigncode wine wine64 xvfb xauth python3
