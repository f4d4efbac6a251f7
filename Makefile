# Tavolin: `make run` builds and starts the program, `make test` builds and
# runs every test. Both install the Debian packages they need first.

BUILD  ?= build
PREFIX ?= $(HOME)/.local
JOBS   ?= $(shell nproc)
# Tests run side by side: most of an end-to-end test's time is waiting (for
# a window, a minute, a server), so two more than there are cores.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) + 2 )))
# More CMake settings for every build folder made here, for example
# CMAKE_ARGS=-DTAVOLIN_WERROR=ON (CI: warnings are errors).
CMAKE_ARGS ?=

# What building needs, and what the tests need on top of it. `make run` and
# `make install` need the first list alone (and so no root where it is
# installed); the tests are built where GoogleTest and Python are there.
BUILD_PACKAGES = cmake ninja-build g++ pkg-config qt6-base-dev libglib2.0-dev libsystemd-dev \
                 fonts-dejavu-core libxcb1-dev qt6-wayland libwayland-dev libwayland-bin \
                 wayland-protocols scdoc
TEST_PACKAGES  = libgtest-dev libnss-wrapper python3 systemd xvfb xauth xdotool x11-utils libfaketime \
                 openbox sway wtype mutter kwin-x11 kwin-wayland breeze xfwm4 weston \
                 dbus dbus-bin \
                 at-spi2-core python3-pyatspi python3-gi gir1.2-atspi-2.0 zenity locales \
                 lintian dex appstream desktop-file-utils man-db dbus-x11
# What `make deb` needs on top of the build (GoogleTest for the unit tests
# that the package build runs, unless DEB_BUILD_PROFILES has nocheck).
# Every name of debian/control's Build-Depends is in one of these lists
# (e2e.test_package.BuildDependsTest).
DEB_PACKAGES   = build-essential debhelper dpkg-dev \
                 $(if $(filter nocheck,$(DEB_BUILD_PROFILES)),,libgtest-dev)

SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)

.PHONY: all build run test install uninstall deb clean deps-build deps-test deps-deb

all: build

# Installs only the packages that are missing; nothing is fetched elsewhere.
define install_missing
	@missing=$$(for p in $(1); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update -qq && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing; \
	fi
endef

deps-build:
	$(call install_missing,$(BUILD_PACKAGES))

deps-test: deps-build deps-deb
	$(call install_missing,$(TEST_PACKAGES))

deps-deb: deps-build
	$(call install_missing,$(DEB_PACKAGES))

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

build: deps-build $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@[ -e $(BUILD)/cronfile.tab ] || cp examples/cronfile.tab $(BUILD)/cronfile.tab
	$(BUILD)/tavolin

# Xvfb gives the tests that drive real windows a display of their own.
# Every process of the run carries the run's id in its environment; at the
# end none may still run (tests/leftovers.py).
# $(call run_tests,BUILD FOLDER,ENVIRONMENT,CTEST ARGUMENTS)
define run_tests
	@run="tavolin-test-$$$$-$$(date +%s%N)"; status=0; \
	env TAVOLIN_TEST_RUN=$$run $(2) xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
	  ctest --test-dir $(1) --output-on-failure -j $(TEST_JOBS) $(3) || status=$$?; \
	python3 tests/leftovers.py $$run || status=1; \
	exit $$status
endef

# Configured again each time: a build folder made by `make install` before
# GoogleTest was there has no tests yet.
test: deps-test
	cmake -S . -B $(BUILD) -G Ninja -DTAVOLIN_TESTS=ON $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)
	$(call run_tests,$(BUILD))

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Removes what `make install` put into PREFIX; the cron file and the log stay.
uninstall: build
	cmake -DBUILD=$(BUILD) -DPREFIX=$(PREFIX) -P cmake/uninstall.cmake

# The Debian package, built by debhelper from the same install rules in the
# system-wide layout, into $(BUILD)/deb (objects in $(BUILD)/deb/obj, kept
# for the next build). As dpkg-buildpackage does for a package whose
# Rules-Requires-Root is no, the binary step runs as the calling user (the
# files are root's in the package all the same).
DEB_DIR = $(BUILD)/deb
deb: deps-deb
	dpkg-checkbuilddeps
	mkdir -p $(DEB_DIR)
	rm -f $(DEB_DIR)/*.deb
	for step in build binary; do \
	  env TAVOLIN_DEB_OBJDIR=$(DEB_DIR)/obj TAVOLIN_DEB_DESTDIR=$(DEB_DIR) \
	    DEB_RULES_REQUIRES_ROOT=$$(sed -n 's/^Rules-Requires-Root: *//p' debian/control) \
	    DEB_BUILD_OPTIONS="parallel=$(JOBS) $$DEB_BUILD_OPTIONS" debian/rules $$step || exit 1; \
	done
	@ls $(DEB_DIR)/*.deb

clean:
	rm -rf $(BUILD)
	rm -rf debian/tavolin debian/tavolin-dbgsym debian/.debhelper debian/tmp \
	  debian/files debian/*.substvars debian/debhelper-build-stamp

# Measurements, not tests: speed and memory beside the toolkit's floor and cron.
bench: build
	bench/run.sh $(BUILD)
.PHONY: bench

# Coverage-guided fuzzing of the cron reader and the timestamp formats, with
# AddressSanitizer and UndefinedBehaviorSanitizer (FUZZ_SECONDS per target).
FUZZ_SECONDS ?= 180
fuzz: deps-build
	fuzz/run.sh $(FUZZ_SECONDS)

# A day of program time under libfaketime: 20 entries every minute.
SOAK_HOURS ?= 24
soak: deps-test build
	python3 tests/soak/soak.py --binary $(BUILD)/tavolin --hours $(SOAK_HOURS)
.PHONY: fuzz soak

# The whole program and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, in a build folder of their own: the unit tests
# and the fuzz replay with leak checking, then the end-to-end tests and the
# short soak against the sanitized program. The end-to-end tests preload
# libfaketime, which then comes before the ASan runtime in the library list;
# it replaces none of the functions ASan needs first, so ASan is told not to
# insist (verify_asan_link_order=0). The program is mostly ended by a kill
# there, so leaks are checked in the unit tests only. Suppressions, each with
# its reason: tests/sanitize/lsan.supp.
SANITIZE_BUILD ?= build-sanitize
SANITIZE_FLAGS  = -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
SANITIZE_UBSAN  = UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The locales of the end-to-end tests are the ones $(BUILD) keeps, and the
# package tests take apart the package $(BUILD) has (built by `make test`,
# not sanitized): none is built again here.
sanitize: deps-test
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DTAVOLIN_TESTS=ON \
	  -DTAVOLIN_LOCALE_CACHE=$(abspath $(BUILD))/locales -DTAVOLIN_TEST_DEB=$(abspath $(BUILD))/deb \
	  $(CMAKE_ARGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	$(call run_tests,$(SANITIZE_BUILD),ASAN_OPTIONS=detect_leaks=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitize/lsan.supp:print_suppressions=0 \
	  $(SANITIZE_UBSAN),-R "^[A-Z]|^fuzz")
	$(call run_tests,$(SANITIZE_BUILD),ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 \
	  $(SANITIZE_UBSAN),-R "^e2e|^soak")
.PHONY: sanitize
