# make test: install what is missing, build, run every test through CTest.
# make run:  build and start Tarnwick (with no display: the headless demo).
# make fuzz: build the libFuzzer targets with clang and run each FUZZ_SECONDS.
# make package: a Debian package (tarnwick_*.deb) from a Release build in PKG_BUILD.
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

.PHONY: all deps configure build test run bench fuzz package soak format clean

all: build

deps:
	@tools/install-deps

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DTARNWICK_SANITIZE=$(SANITIZE)

build: configure
	cmake --build $(BUILD) -j$(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

run: build
	@tools/run-tarnwick $(BUILD)

bench: build
	@tools/run-benchmarks $(BUILD)

fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_FUZZ=ON -DTARNWICK_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzz_targets
	fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Only the program and its installed files are built; the package installs to /usr.
package: deps
	cmake -S . -B $(PKG_BUILD) -DCMAKE_BUILD_TYPE=Release -DTARNWICK_SANITIZE=OFF \
	  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
	cmake --build $(PKG_BUILD) -j$(JOBS) --target tarnwick tarnwick_packaging_files
	cd $(PKG_BUILD) && cpack -G DEB

soak: deps
	cmake -S . -B $(SOAK_BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DTARNWICK_SANITIZE=OFF
	cmake --build $(SOAK_BUILD) -j$(JOBS) --target tarnwick vcard_plugin
	tools/soak-both $(CURDIR)/$(SOAK_BUILD) $(SOAK_MINUTES)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h' '*.c')

clean:
	rm -rf $(BUILD)
