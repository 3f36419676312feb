# The commands of the README.
#   make demo       builds Orvex and runs its main job on the bundled demo game
#   make test       builds everything and runs every test
#   make install    puts the built program and its manual page under PREFIX
#   make uninstall  takes away what make install put there
# For developers:
#   make test-sanitize   the unit and whole-program tests again, in a second build with
#                        AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize/)
# EXTRA_CXXFLAGS is added to the compiler flags of both builds (.ci/run: -Werror).
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
EXTRA_CXXFLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=
BINDIR = $(PREFIX)/bin
MANDIR = $(PREFIX)/share/man/man1

.PHONY: all deps build build-sanitize demo test test-sanitize fuzz bench clean install uninstall

all: build

deps:
	@scripts/install-deps

# Configuring again is quick and takes up a change of EXTRA_CXXFLAGS.
configure = cmake -S . -B $(1) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DCMAKE_CXX_FLAGS="$(EXTRA_CXXFLAGS)" $(2) >/dev/null

build: deps
	$(call configure,$(BUILD))
	cmake --build $(BUILD) -j $(JOBS)

# The sanitizer build is optimised as the sanitizers advise (-O1) with line tables for
# their reports; without the inlining of -O2 it compiles in much less time. GCC warns
# of "maybe uninitialized" values in the library code the sanitizers instrument where
# there are none, so that warning is left to the plain build.
build-sanitize: deps
	$(call configure,$(SANITIZE_BUILD),-DORVEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1 -Wno-maybe-uninitialized")
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)

demo: build
	@demo/run $(BUILD)/orvex

test: build
	scripts/check-includes
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Undefined behaviour ends the run of the program that has it, as a memory error does.
test-sanitize: build-sanitize
	cd $(SANITIZE_BUILD) && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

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
	rm -rf $(BUILD) $(SANITIZE_BUILD)
