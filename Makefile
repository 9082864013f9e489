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

.PHONY: deps configure build test demo bench fuzz-build fuzz fuzz-ci clean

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

# libFuzzer targets in a clang build with ASan and UBSan; FUZZ_SECONDS per target (default 60),
# or FUZZ_RUNS executions each; FUZZ_TARGETS="A B" runs only those.
FUZZ_DIR ?= build/fuzz
fuzz-build: deps
	@CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKOVO_FUZZ=ON \
		-DKOVO_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target KovoFuzzers

fuzz: fuzz-build
	@bash Scripts/run-fuzzers.sh $(FUZZ_DIR) long

# What CI runs: every seed corpus, then a few seconds of each target (FUZZ_CI_SECONDS).
fuzz-ci: fuzz-build
	@bash Scripts/run-fuzzers.sh $(FUZZ_DIR) ci

clean:
	rm -rf build
