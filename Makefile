# Two commands do all set-up on a fresh machine: `make run` and `make test`.
# The builds follow CMakePresets.json: `default` in build/, `asan` (the sanitizer pass) in build-asan/,
# `windows` (Windows x64, cross-built; tests under Wine) in build-windows/.
JOBS ?= $(shell nproc)
# Every build compiles through ccache (its cache under ~/.cache/ccache), so that another clone of
# the same sources, as CI makes for each run, compiles only what changed. Paths inside the clone
# are made relative, so that where the clone lies changes nothing.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true
CMAKE_FLAGS ?=
VERSION := $(shell sed -n 's/^project.Gemvalo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

.PHONY: deps configure build test run bench package check-packages asan fuzz windows windows-test clean

deps:
	bash scripts/install-deps.sh

# Configures a preset's folder when it has no cache yet, or again when CMAKE_FLAGS is given.
# $(1): the preset, $(2): its folder.
define configure_preset
	@if [ -f $(2)/CMakeCache.txt ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' $(2)/CMakeCache.txt; then \
	  echo "make: $(2)/ was made by another CMake generator; remove it (make clean) and run make again" >&2; \
	  exit 1; \
	fi
	$(if $(CMAKE_FLAGS),cmake --preset $(1) $(CMAKE_FLAGS),@[ -f $(2)/CMakeCache.txt ] || cmake --preset $(1))
endef

configure: deps
	$(call configure_preset,default,build)

build: configure
	cmake --build --preset default -j $(JOBS)

test: build
	ctest --preset default -j $(JOBS)

# The Debian packages gemvalo and gemvalo-server, stripped, into build/.
package: build
	cmake --build --preset default --target package

# Installs, runs and purges both packages on this machine (root or sudo); see the script.
check-packages: package
	bash scripts/check-packages.sh build

run: build
	bash scripts/run.sh build

bench: build
	bash scripts/bench.sh build

# The sanitizer pass: the tests (no benchmarks, no end-to-end test) under ASan, LSan and UBSan.
asan: deps
	$(call configure_preset,asan,build-asan)
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

fuzz:
	bash scripts/fuzz.sh

# Windows x64: the libraries built from Debian's sources (cached under ~/.cache/gemvalo, a few
# minutes with the cache, most of an hour without), gemvalo.exe, gemvalo-call.exe and the tests,
# then the setup program and the portable zip in build-windows/. The Linux build's gemvalo_render
# draws the pictures; its gemvalo-server answers the setup's end-to-end test.
windows:
	bash scripts/windows/install-deps.sh
	@[ -f build/CMakeCache.txt ] || cmake --preset default
	cmake --build --preset default --target gemvalo_render gemvalo-server -j $(JOBS)
	bash scripts/windows/configure.sh $(CMAKE_FLAGS)
	cmake --build --preset windows -j $(JOBS)
	cmake --build --preset windows --target package

# The Windows tests under Wine, in one Wine prefix under build-windows/wine, on a virtual display
# for the tests that draw with Windows' own font engine; then the setup installed, run against
# the reference service and uninstalled in a Wine prefix of its own.
windows-test: windows
	xvfb-run -a ctest --preset windows -j $(JOBS)
	bash tests/e2e/windows-setup.sh build-windows/Gemvalo-$(VERSION)-win64-setup.exe \
	  build-windows/bin/gemvalo.exe build/bin/gemvalo-server build-windows/screenshots \
	  || [ $$? = 77 ] # 77: skipped, as CTest skips the Linux end-to-end tests, for want of a network namespace

clean:
	rm -rf build build-asan build-windows
