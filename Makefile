# make test: say what is missing and install it, build, run every test through CTest.
# make run:  install what the program and the demo need, build the program and the
#            virtual card only, start Tarnwick (with no display: the headless demo).
# make fuzz: build the libFuzzer targets with clang and run each FUZZ_SECONDS.
# make package: a Debian package (tarnwick_*.deb) from a Release build in PKG_BUILD, with
#               Debian's hardening flags and file dates from the last commit.
# make soak: SOAK_MINUTES (60) under Xvfb with the card changing and the window hidden
#            and restored; as users run it and under LeakSanitizer, side by side
#            (not part of CI).
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
SANITIZE ?= OFF
JOBS ?= $(shell nproc)
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
PKG_BUILD ?= build-package
SOAK_BUILD ?= build
SOAK_MINUTES ?= 60
# The package's file dates: the last commit's, so one commit always gives the same files.
ifeq ($(origin SOURCE_DATE_EPOCH),undefined)
SOURCE_DATE_EPOCH := $(shell git log -1 --format=%ct 2>/dev/null)
endif
# Debian's hardening: fortified functions, stack protector, read-only relocations bound now.
DPKG_BUILDFLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get

.PHONY: all deps configure build test run bench fuzz package soak format clean

all: build

deps:
	@tools/install-deps test

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DTARNWICK_SANITIZE=$(SANITIZE) \
	  -DBUILD_TESTING=ON

build: configure
	cmake --build $(BUILD) -j$(JOBS)

# PipeWire's ALSA plugin for its test, unpacked into the build folder where the system
# has none (installing it would replace PulseAudio).
test: build
	@tools/extract-pipewire-alsa $(BUILD)/pipewire-alsa
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# A new build folder is made without the tests; one that has them keeps them.
run:
	@tools/install-deps run
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DTARNWICK_SANITIZE=$(SANITIZE) \
	  $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DBUILD_TESTING=OFF)
	cmake --build $(BUILD) -j$(JOBS) --target tarnwick vcard_plugin
	@tools/run-tarnwick $(BUILD)

bench:
	@tools/install-deps bench
	$(MAKE) build
	@tools/run-benchmarks $(BUILD)

fuzz:
	@tools/install-deps fuzz
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_FUZZ=ON -DTARNWICK_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzz_targets
	fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Only the program and its installed files are built; the package installs to /usr.
package:
	@tools/install-deps package
	cmake -S . -B $(PKG_BUILD) -DCMAKE_BUILD_TYPE=Release -DTARNWICK_SANITIZE=OFF \
	  -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
	  -DCMAKE_C_FLAGS="$$($(DPKG_BUILDFLAGS) CFLAGS) $$($(DPKG_BUILDFLAGS) CPPFLAGS)" \
	  -DCMAKE_CXX_FLAGS="$$($(DPKG_BUILDFLAGS) CXXFLAGS) $$($(DPKG_BUILDFLAGS) CPPFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DPKG_BUILDFLAGS) LDFLAGS)" \
	  -DCMAKE_SHARED_LINKER_FLAGS="$$($(DPKG_BUILDFLAGS) LDFLAGS)" \
	  -DCMAKE_MODULE_LINKER_FLAGS="$$($(DPKG_BUILDFLAGS) LDFLAGS)"
	cmake --build $(PKG_BUILD) -j$(JOBS) --target tarnwick tarnwick_packaging_files
	cd $(PKG_BUILD) && $(if $(SOURCE_DATE_EPOCH),SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH)) cpack -G DEB

soak:
	@tools/install-deps test
	cmake -S . -B $(SOAK_BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DTARNWICK_SANITIZE=OFF
	cmake --build $(SOAK_BUILD) -j$(JOBS) --target tarnwick vcard_plugin
	tools/soak-both $(CURDIR)/$(SOAK_BUILD) $(SOAK_MINUTES)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h' '*.c')

clean:
	rm -rf $(BUILD)
