# The front door: every target installs what is missing, then configures and builds.
JOBS ?= $(shell nproc)
.PHONY: deps play test tsan test-arm64 web web-build web-test bench build format lint clean \
	readme-levels

deps:
	@./scripts/install-deps.sh

build/play/build.ninja: | deps
	cmake -S . -B build/play -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build/test/build.ninja: | deps
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTINTARO_SANITIZE=ON

build/tsan/build.ninja: | deps
	cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTINTARO_TSAN=ON

build/bench/build.ninja: | deps
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTINTARO_BENCH=ON

play: deps build/play/build.ninja
	cmake --build build/play -j $(JOBS) --target tintaro
	./build/play/app/tintaro

test: deps build/test/build.ninja
	cmake --build build/test -j $(JOBS)
	cd build/test && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TINTARO_REQUIRE_GL=1 \
	  ctest --output-on-failure -j $(JOBS)

# The suites whose code runs on more than one thread, under ThreadSanitizer.
TSAN_TESTS ?= ^(SoundKitTest|AdNetwork[A-Za-z]*|SimulatedAdNetwork|SdlRenderer|SdlWindow|ShareFlow)\.
tsan: deps build/tsan/build.ninja
	cmake --build build/tsan -j $(JOBS)
	cd build/tsan && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TSAN_OPTIONS=halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)'

# arm64: the libraries cross-built once into ARM64_DEPS, the game and its tests into ARM64_BUILD,
# the whole suite run under qemu-aarch64.
ARM64_DEPS ?= build/arm64-deps
ARM64_BUILD ?= build/arm64
ARM64_PACKAGES = gcc-aarch64-linux-gnu g++-aarch64-linux-gnu qemu-user dpkg-dev \
	debian-archive-keyring xz-utils

test-arm64: deps
	@./scripts/install-deps.sh $(ARM64_PACKAGES)
	JOBS=$(JOBS) ./scripts/build-arm64-deps.sh $(ARM64_DEPS)
	cmake -S . -B $(ARM64_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
		-DTINTARO_ARM64_PREFIX=$(abspath $(ARM64_DEPS))/prefix -DCMAKE_BUILD_TYPE=Debug \
		-DTINTARO_SANITIZE=ON
	cmake --build $(ARM64_BUILD) -j $(JOBS)
	cd $(ARM64_BUILD) && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
		ctest --output-on-failure -j $(JOBS)
	@# GCC fuses multiply-adds only from -O2 on: the replay runs once more on an optimised game.
	cmake -S . -B $(ARM64_BUILD)-release -G Ninja \
		-DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
		-DTINTARO_ARM64_PREFIX=$(abspath $(ARM64_DEPS))/prefix -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(ARM64_BUILD)-release -j $(JOBS) --target tintaro test_e2e
	cd $(ARM64_BUILD)-release && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
		ctest --output-on-failure -R '^Replay\.'

# The browser: the libraries built once into WEB_DEPS with Debian's emscripten, the pages into
# WEB_BUILD (one folder each, served as static files). make web serves WEB_SITE on 127.0.0.1 and
# prints its address; make web-test runs the browser tests (tests/web) in headless Chromium.
# The pages are the game (game) and the floor (floor), the bare SDL program the game's first
# frame is measured against. A desktop build (WEB_HOST) is the headless game whose pictures the
# browser's are compared with.
WEB_DEPS ?= build/web-deps
WEB_BUILD ?= build/web
WEB_HOST ?= build/web-host
WEB_SITE ?= game
WEB_PORT ?= 8080
# The build's tools: the compressed copies, the fonts cut to the game's letters, the wasm's
# size pass.
WEB_PACKAGES = brotli gzip libharfbuzz-bin binaryen
WEB_ENV = NODE_PATH=/usr/share/nodejs EMSDK_PYTHON=/usr/bin/python3

web-build: deps
	@./scripts/install-deps.sh $(WEB_PACKAGES)
	JOBS=$(JOBS) ./scripts/build-web-deps.sh $(WEB_DEPS)
	cmake -S . -B $(WEB_HOST) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTINTARO_TESTS=OFF
	cmake --build $(WEB_HOST) -j $(JOBS) --target tintaro
	$(WEB_ENV) cmake -S web -B $(WEB_BUILD) -G Ninja \
		-DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/emscripten.cmake) \
		-DTINTARO_WEB_PREFIX=$(abspath $(WEB_DEPS))/prefix -DCMAKE_BUILD_TYPE=MinSizeRel
	$(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)

web: web-build
	python3 web/serve.py $(WEB_BUILD)/$(WEB_SITE) --port $(WEB_PORT)

web-test: web-build
	@./scripts/install-deps.sh chromium
	@command -v npm >/dev/null || ./scripts/install-deps.sh npm
	@# playwright-core from the lockfile, installed again only when the lockfile changes.
	cd tests/web && { [ node_modules/.package-lock.json -nt package-lock.json ] || \
		npm ci --no-audit --no-fund --loglevel=error; }
	rm -f build/web-test/report.jsonl
	TINTARO_WEB_BUILD=$(abspath $(WEB_BUILD)) TINTARO_HOST_GAME=$(abspath $(WEB_HOST))/app/tintaro \
		node --test --test-concurrency=1 tests/web/*.test.mjs

# bench_window runs the game's window on an X server of its own: Xvfb and Mesa's GL.
bench: deps build/bench/build.ninja
	@./scripts/install-deps.sh xvfb libgl1-mesa-dri
	cmake --build build/bench -j $(JOBS)
	cd build/bench && for b in bench/bench_*; do [ -x "$$b" ] && "./$$b"; done

# Writes the README's level summary from the validator's figures (the tests check they agree).
readme-levels: deps build/test/build.ninja
	cmake --build build/test -j $(JOBS) --target level_validator
	cmake -DVALIDATOR=build/test/tools/level_validator -DREADME=README.md -DUPDATE=ON \
	  -P tests/tools/readme_levels.cmake

format:
	find app src tests bench tools -name '*.cpp' -o -name '*.h' | xargs clang-format -i

# Every source formatted as .clang-format says, and clang-tidy (.clang-tidy) over every C++ file
# of the tree with the test build's compile commands (but web/, whose programs build only with
# emscripten and have no such commands), so a clean checkout is checked whole. The braces check
# is left out here: the house style keeps a short if on one line without braces. Needs the
# clang-format and clang-tidy packages.
lint: build/test/build.ninja
	@./scripts/install-deps.sh clang-format clang-tidy
	@command -v clang-format >/dev/null && command -v run-clang-tidy >/dev/null || \
	  { echo "make lint needs clang-format and clang-tidy (apt-get install clang-format clang-tidy)"; exit 1; }
	find app src tests bench tools \( -name '*.cpp' -o -name '*.h' \) -print0 | \
	  xargs -0 clang-format --dry-run --Werror
	run-clang-tidy -p build/test -j $(JOBS) -quiet \
	  -checks=-readability-braces-around-statements -extra-arg=-Wno-unknown-warning-option \
	  '$(abspath .)/(app|src|tests|bench|tools)/.*\.cpp$$' > build/test/lint-tidy.log 2>&1 || \
	  { echo "clang-tidy failed to run; see build/test/lint-tidy.log"; tail -20 build/test/lint-tidy.log; exit 1; }
	@! grep -E -A3 '(warning|error):' build/test/lint-tidy.log

clean:
	rm -rf build
