# The front door: every target installs what is missing, then configures and builds.
JOBS ?= $(shell nproc)
.PHONY: deps play test tsan bench build format clean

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
TSAN_TESTS ?= ^(Parallel|RasterTest|ArtKitTest|AssetCacheTest|SoundKitTest|AdNetwork[A-Za-z]*|SimulatedAdNetwork|SdlRenderer|SdlWindow|ShareFlow)\.
tsan: deps build/tsan/build.ninja
	cmake --build build/tsan -j $(JOBS)
	cd build/tsan && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TSAN_OPTIONS=halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)'

bench: deps build/bench/build.ninja
	cmake --build build/bench -j $(JOBS)
	cd build/bench && for b in bench/bench_*; do [ -x "$$b" ] && "./$$b"; done

format:
	find app src tests bench tools -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf build
