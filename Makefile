# Tavolin: `make run` builds and starts the program, `make test` builds and
# runs every test. Both install the Debian packages they need first.

BUILD  ?= build
PREFIX ?= $(HOME)/.local
JOBS   ?= $(shell nproc)

# What building needs, and what the tests need on top of it.
BUILD_PACKAGES = cmake ninja-build g++ pkg-config qt6-base-dev libglib2.0-dev \
                 libgtest-dev fonts-dejavu-core libxcb1-dev qt6-wayland libwayland-dev libwayland-bin \
                 wayland-protocols scdoc
TEST_PACKAGES  = python3 xvfb xauth xdotool x11-utils libfaketime \
                 openbox sway wtype qt6-wayland mutter dbus dbus-bin \
                 at-spi2-core python3-pyatspi python3-gi gir1.2-atspi-2.0 zenity locales \
                 lintian dex appstream desktop-file-utils man-db
# What `make deb` needs on top of the build.
DEB_PACKAGES   = build-essential debhelper dpkg-dev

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
	cmake -S . -B $(BUILD) -G Ninja

build: deps-build $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@[ -e $(BUILD)/cronfile.tab ] || cp examples/cronfile.tab $(BUILD)/cronfile.tab
	$(BUILD)/tavolin

# Xvfb gives the tests that drive real windows a display of their own.
test: deps-test build
	xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
	  ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Removes what `make install` put into PREFIX; the cron file and the log stay.
uninstall: build
	cmake -DBUILD=$(BUILD) -DPREFIX=$(PREFIX) -P cmake/uninstall.cmake

# The Debian package, built by debhelper from the same install rules in the
# system-wide layout, into $(BUILD)/deb (objects in $(BUILD)/deb/obj, kept
# for the next build).
DEB_DIR = $(BUILD)/deb
deb: deps-deb
	dpkg-checkbuilddeps
	mkdir -p $(DEB_DIR)
	rm -f $(DEB_DIR)/*.deb
	for step in build binary; do \
	  env TAVOLIN_DEB_OBJDIR=$(DEB_DIR)/obj TAVOLIN_DEB_DESTDIR=$(DEB_DIR) \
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
