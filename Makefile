# Parcelry: a Windows x64 program built on Linux with mingw-w64 and tested under Wine.
BUILD ?= build
TOOLCHAIN := cmake/mingw-w64-x86_64.cmake

.PHONY: all setup configure build test demo bench clean

all: build

setup:
	@scripts/setup.sh $(BUILD)

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=$(TOOLCHAIN) >$(BUILD)/configure.log 2>&1 \
	  || { cat $(BUILD)/configure.log; exit 1; }

build: configure
	@cmake --build $(BUILD)

test: build
	@scripts/run-tests.sh $(BUILD)

# The program, under Wine, installing a package from the demo repository made at build time.
demo: configure
	@cmake --build $(BUILD) --target demo
	@scripts/run-demo.sh $(BUILD)

bench: configure
	@cmake --build $(BUILD) --target benchmarks
	@scripts/run-benchmarks.sh $(BUILD)

clean:
	rm -rf $(BUILD)
