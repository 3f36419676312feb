# The commands of the README.
#   make demo       builds the program and runs its main job on the bundled demo game
#   make check      builds everything and runs every test: make test, then
#                   make test-sanitize, both builds with -Werror (what CI runs)
#   make install    puts the built program (stripped) and its manual page under PREFIX
#   make uninstall  takes away what make install put there
#   make deb        builds the Debian package orvex in build-deb/ and checks it with lintian
# For developers:
#   make build           the program, the tests and the replays of the fuzz seeds (build/)
#   make program         the program alone: needs neither GoogleTest nor the fuzzing tools
#   make test            the tests in the plain build (build/)
#   make test-sanitize   the unit and whole-program tests again, in a second build with
#                        AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize/)
# The compiler and linker flags of the environment (CPPFLAGS, CXXFLAGS, LDFLAGS, as a
# distribution sets them) go into every build; EXTRA_CXXFLAGS is added to them. The
# program is all C++: there is no C source for CFLAGS.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
DEB_BUILD ?= build-deb
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
EXTRA_CXXFLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=
BINDIR = $(PREFIX)/bin
MANDIR = $(PREFIX)/share/man/man1

.PHONY: all deps build program build-sanitize demo check test test-sanitize fuzz bench \
	clean install uninstall deb

all: build

deps:
	@scripts/install-deps --tests

# Configuring again is quick and takes up a change of the flags.
configure = cmake -S . -B $(1) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DCMAKE_CXX_FLAGS="$(strip $(CPPFLAGS) $(CXXFLAGS) $(EXTRA_CXXFLAGS))" \
	-DCMAKE_EXE_LINKER_FLAGS="$(LDFLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(LDFLAGS)" \
	$(2) >/dev/null

build: deps
	$(call configure,$(BUILD),-DORVEX_TESTS=ON)
	cmake --build $(BUILD) -j $(JOBS)

# The build folder keeps whether it builds the tests; a new one builds them when
# GoogleTest is installed. Only the program is built here either way.
program:
	@scripts/install-deps
	$(call configure,$(BUILD))
	cmake --build $(BUILD) -j $(JOBS) --target orvex

# Unoptimised and with line tables only: the instrumented build takes a third of the
# compile time, and its reports still name file and line.
build-sanitize: deps
	$(call configure,$(SANITIZE_BUILD),-DORVEX_TESTS=ON -DORVEX_SANITIZE=ON \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -g1 -DNDEBUG")
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)

demo: program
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
	$(MAKE) program

install: $(BUILD)/orvex
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

uninstall:
	rm -f "$(DESTDIR)$(BINDIR)/orvex" "$(DESTDIR)$(MANDIR)/orvex.1"

deb:
	@scripts/install-deps --package
	scripts/build-deb $(DEB_BUILD) $(JOBS)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(DEB_BUILD)
