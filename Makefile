# The commands of the README.
#   make demo       builds Orvex and runs its main job on the bundled demo game
#   make check      builds everything and runs every test: make test, then
#                   make test-sanitize, both builds with -Werror (what CI runs)
#   make install    puts the built program and its manual page under PREFIX
#   make uninstall  takes away what make install put there
# For developers:
#   make test            the tests in the plain build (build/)
#   make test-sanitize   the unit and whole-program tests again, in a second build with
#                        AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize/)
# EXTRA_CXXFLAGS is added to the compiler flags of both builds.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
EXTRA_CXXFLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=
BINDIR = $(PREFIX)/bin
MANDIR = $(PREFIX)/share/man/man1

.PHONY: all deps build build-sanitize demo check test test-sanitize fuzz bench clean install uninstall

all: build

deps:
	@scripts/install-deps

# Configuring again is quick and takes up a change of EXTRA_CXXFLAGS.
configure = cmake -S . -B $(1) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DCMAKE_CXX_FLAGS="$(EXTRA_CXXFLAGS)" $(2) >/dev/null

build: deps
	$(call configure,$(BUILD))
	cmake --build $(BUILD) -j $(JOBS)

# Unoptimised and with line tables only: the instrumented build takes a third of the
# compile time, and its reports still name file and line.
build-sanitize: deps
	$(call configure,$(SANITIZE_BUILD),-DORVEX_SANITIZE=ON \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -g1 -DNDEBUG")
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)

demo: build
	@demo/run $(BUILD)/orvex

test: build
	scripts/check-includes
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Undefined behaviour ends the run of the program that has it, as a memory error does.
# The tests of setup copies make versions of the built program by patching its
# constant data, which the instrumented program holds more than once: they run in the
# plain build only.
test-sanitize: build-sanitize
	cd $(SANITIZE_BUILD) && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) -E '^(SetupCopies|CopyOnBehalf)\.'

check:
	$(MAKE) test EXTRA_CXXFLAGS="$(EXTRA_CXXFLAGS) -Werror"
	$(MAKE) test-sanitize EXTRA_CXXFLAGS="$(EXTRA_CXXFLAGS) -Werror"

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
