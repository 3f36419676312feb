# The two commands of the README.
#   make demo   builds Orvex and runs its main job on the bundled demo game
#   make test   builds everything and runs every test
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build demo test fuzz bench clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	@demo/run $(BUILD)/orvex

test: build
	scripts/check-includes
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

fuzz:
	@scripts/install-deps --fuzz
	fuzz/run $(or $(FUZZ_SECONDS),60)

bench: build
	bench/run $(BUILD)/orvex

clean:
	rm -rf $(BUILD)
