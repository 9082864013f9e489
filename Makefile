# The project's commands. `make test` and `make demo` work on a fresh Debian 12 machine.
SANITIZE ?= 0
BUILD_TYPE ?= Debug
ifeq ($(SANITIZE),1)
BUILD_DIR ?= build/asan
CMAKE_FLAGS += -DKOVO_SANITIZE=ON
else
BUILD_DIR ?= build/debug
endif
JOBS ?= $(shell nproc)

.PHONY: deps configure build test demo bench clean

deps:
	@bash Scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# Builds only what the demo runs: the host, the plug-in and the development backend.
demo: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target KovoHost KovoDevBackend
	@bash Scripts/run-demo.sh $(BUILD_DIR)

# Release, no sanitizers.
bench: deps
	@cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOVO_BUILD_BENCHMARKS=ON -DKOVO_BUILD_TESTS=OFF \
		-DKOVO_SANITIZE=OFF >/dev/null
	@cmake --build build/release -j $(JOBS) --target KovoBenchmarks
	@bash Scripts/run-benchmarks.sh build/release

clean:
	rm -rf build
