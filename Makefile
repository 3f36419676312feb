# The commands of the README.
#   make demo       builds Orvex and runs its main job on the bundled demo game
#   make test       builds everything and runs every test
#   make install    puts the built program and its manual page under PREFIX
#   make uninstall  takes away what make install put there
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
DESTDIR ?=
BINDIR = $(PREFIX)/bin
MANDIR = $(PREFIX)/share/man/man1

.PHONY: all deps build demo test fuzz bench clean install uninstall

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

# A program already built is installed as it is (build first as yourself, then
# install as root); only a missing one is built here.
$(BUILD)/orvex:
	$(MAKE) build

install: $(BUILD)/orvex
	install -d "$(DESTDIR)$(BINDIR)" "$(DESTDIR)$(MANDIR)"
	install -m 0755 $(BUILD)/orvex "$(DESTDIR)$(BINDIR)/orvex"
	install -m 0644 orvex.1 "$(DESTDIR)$(MANDIR)/orvex.1"

uninstall:
	rm -f "$(DESTDIR)$(BINDIR)/orvex" "$(DESTDIR)$(MANDIR)/orvex.1"

clean:
	rm -rf $(BUILD)
