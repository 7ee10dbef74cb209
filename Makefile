# Qelvaro: the front door. Every target installs what it needs first.
#   make run    build and open the window
#   make screenshot  render the window offscreen to build/qelvaro.png
#   make test   build and run every test (the tour included)
#   make tour   the whole journey offscreen, pictures in build/tour
#   make install  install into PREFIX (default ~/.local)
#   make bench  benchmarks (Release build)
#   make fuzz   libFuzzer targets, 60 s each (clang)
#   make asan   AddressSanitizer + UBSan build running the whole suite (clang)
#   make tsan   ThreadSanitizer build running the tests that run threads (clang)
#   make windows       cross build for 64-bit Windows (mingw-w64) into build-windows
#   make windows-test  that build, then every Windows test under Wine

SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
BENCH_BUILD ?= build-bench
WINDOWS_BUILD ?= build-windows
FUZZ_SECONDS ?= 60
PREFIX ?= $(HOME)/.local

# Debian 12 packages the project builds, tests and runs with.
DEB_PACKAGES := \
	build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev llvm-14 \
	qt6-base-dev libgl-dev qt6-translations-l10n desktop-file-utils \
	libcurl4-openssl-dev ca-certificates libpcre2-dev libjpeg62-turbo-dev libcpp-httplib-dev \
	libgtest-dev libgmock-dev googletest libbenchmark-dev \
	fonts-wqy-microhei xvfb xauth

# What the Windows build and its tests need: the cross compiler, Wine, the
# GoogleTest sources (built for Windows) and glibc's locale data (Wine takes
# its ANSI code page, 936, from the zh_CN locale, see cmake/wine-run).
WINDOWS_PACKAGES := \
	cmake ninja-build g++-mingw-w64-x86-64-posix wine wine64 googletest locales dpkg-dev \
	xvfb xauth fonts-wqy-microhei

# Debian source packages the Windows build compiles itself, since Debian ships
# no Windows build of them (cmake/debian-source unpacks them into
# $(WINDOWS_BUILD)/sources).
WINDOWS_SOURCE_PACKAGES := libjpeg-turbo cpp-httplib

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps windows-deps configure build test tour install run screenshot bench fuzz asan \
	tsan windows windows-test clean

# $(call install-missing,PACKAGES): apt-get install those not installed yet.
define install-missing
	@missing=$$(for p in $(1); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed$$' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update -qq && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing; \
	fi
endef

deps:
	$(call install-missing,$(DEB_PACKAGES))

windows-deps:
	$(call install-missing,$(WINDOWS_PACKAGES))
	cmake/debian-source $(WINDOWS_BUILD)/sources $(WINDOWS_SOURCE_PACKAGES)

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# qelvaro-demo makes the journey on its own: search, pick the first song,
# download it (twice, replacing it); a picture of each step lands in
# $(BUILD)/tour, the MP3 where the save dialog proposes: in the home folder
# it is given, $(BUILD)/tour/home, which holds nothing else afterwards.
tour: configure
	cmake --build $(BUILD) -j $(JOBS) --target qelvaro-demo
	rm -rf $(BUILD)/tour
	mkdir -p $(BUILD)/tour/home
	env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME \
	  HOME="$(abspath $(BUILD)/tour/home)" QT_QPA_PLATFORM=offscreen \
	  $(BUILD)/demo/qelvaro-demo --tour $(BUILD)/tour
	@echo "the home folder holds:"; ls -A $(BUILD)/tour/home

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The window against the demo music service (qelvaro-demo), so that it works
# without the network.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target qelvaro-demo qelvaro
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "No display to open the window on; 'make screenshot' renders it to $(BUILD)/qelvaro.png."; \
	else \
	  $(BUILD)/demo/qelvaro-demo; \
	fi

screenshot: configure
	cmake --build $(BUILD) -j $(JOBS) --target qelvaro-screenshot
	QT_QPA_PLATFORM=offscreen $(BUILD)/app/qelvaro-screenshot $(BUILD)/qelvaro.png
	@echo "wrote $(BUILD)/qelvaro.png"

asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQELVARO_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# Only the tests whose code runs threads are built: the internet layer, the
# web routines, the browser engine, the GUI (browser box), the program's
# downloads, the servers and the tour (cmake/tsan_options.cpp has the
# sanitizer's settings).
tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQELVARO_TSAN=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQELVARO_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@for b in $(BENCH_BUILD)/bench/*_bench; do echo "== $$b"; QT_QPA_PLATFORM=offscreen $$b || exit 1; done

fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQELVARO_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run-all $(FUZZ_BUILD)/fuzz

# The Windows build: cross-compiled with mingw-w64, statically linked. Its
# tests run under Wine, one ctest test per test program, in a Wine prefix made
# inside $(WINDOWS_BUILD) on first use.
$(WINDOWS_BUILD)/build.ninja: | windows-deps
	cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DQELVARO_WINDOWS_SOURCES=$(abspath $(WINDOWS_BUILD)/sources)

windows: windows-deps $(WINDOWS_BUILD)/build.ninja
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

windows-test: windows
	cd $(WINDOWS_BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD) $(WINDOWS_BUILD)
