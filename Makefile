# The front door: every target installs what is missing, then configures and builds.
JOBS ?= $(shell nproc)
.PHONY: deps play test tsan test-arm64 bench build format lint clean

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
	./build/play/tintaro

test: deps build/test/build.ninja
	cmake --build build/test -j $(JOBS)
	cd build/test && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ctest --output-on-failure -j $(JOBS)

# The suites whose code runs on more than one thread, under ThreadSanitizer.
TSAN_TESTS ?= ^(Parallel|AssetCacheTest|SoundKitTest|AdNetwork[A-Za-z]*|SimulatedAdNetwork|SdlRenderer|SdlWindow|ShareFlow)\.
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

bench: deps build/bench/build.ninja
	cmake --build build/bench -j $(JOBS)
	cd build/bench && for b in bench/bench_*; do [ -x "$$b" ] && "./$$b"; done

format:
	find app src tests bench tools -name '*.cpp' -o -name '*.h' | xargs clang-format -i

# Every source formatted as .clang-format says; clang-tidy (.clang-tidy) on the lines of the C++
# files changed since LINT_BASE, with the test build's compile commands. The braces check is left
# out here: the house style keeps a short if on one line without braces. Needs the clang-format
# and clang-tidy packages.
LINT_BASE ?= main
lint: build/test/build.ninja
	@./scripts/install-deps.sh clang-format clang-tidy
	@command -v clang-format >/dev/null && command -v clang-tidy-diff >/dev/null || \
	  { echo "make lint needs clang-format and clang-tidy (apt-get install clang-format clang-tidy)"; exit 1; }
	find app src tests bench tools \( -name '*.cpp' -o -name '*.h' \) -print0 | \
	  xargs -0 clang-format --dry-run --Werror
	git diff -U0 $$(git merge-base HEAD $(LINT_BASE)) -- '*.cpp' | \
	  clang-tidy-diff -p1 -path build/test -iregex '.*\.cpp' -j $(JOBS) -quiet \
	  -checks=-readability-braces-around-statements -extra-arg=-Wno-unknown-warning-option \
	  > build/test/lint-tidy.log 2>&1
	@! grep -E -A3 '(warning|error):' build/test/lint-tidy.log

clean:
	rm -rf build
