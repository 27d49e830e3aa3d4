# The two user commands: `make demo` and `make test`. Both install what is missing first.
PACKAGES := cmake g++ ninja-build libboost-dev libboost-filesystem-dev libboost-thread-dev \
            libboost-test-dev libagg-dev libfreetype-dev libpng-dev zlib1g-dev libgtest-dev \
            libbenchmark-dev ttf-bitstream-vera libfftw3-dev libsndfile1-dev libsmf-dev pkg-config ccache \
            libx11-dev libxtst-dev xvfb clang
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# The programs whose code runs on several threads (engine, foundation, platform, the GUI's user
# messages from the audio thread, the VST 2.4 editor automated from another thread), run whole
# under ThreadSanitizer; of the voices, the worker-thread tests.
TSAN_PROGRAMS := test_AudioModulesFrame test_foundation test_platform test_AM_VST3 test_product test_gui test_vst2
# Then the stress run (tools/kestrel2_stress.cpp): editor, audio and host threads on one instance for
# STRESS_SECONDS; a hang or a race report fails it.
STRESS_SECONDS ?= 120
space := $(subst ,, )

.PHONY: deps demo test bench tsan fuzz fuzz-build fuzz-seeds format clean hostcheck compare

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

# Renders the four editions offline to build/demo-<edition>.wav and the editor headless to
# build/demo-editor.png. The instance's folders (presets, settings) go to build/demo-folders, not
# into the user's own.
DEMO_EDITIONS := QXT2 QXT3 QXF2 vrQ0
DEMO_FOLDERS := $(CURDIR)/build/demo-folders
demo: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS) --target kestrel-render kestrel2_editor_png
	@for edition in $(DEMO_EDITIONS); do \
	  KESTREL_PROGRAM_FILES=$(DEMO_FOLDERS)/ProgramFiles KESTREL_DOCUMENTS=$(DEMO_FOLDERS)/Documents \
	  KESTREL_PUBLIC_DOCUMENTS=$(DEMO_FOLDERS)/Public KESTREL_DESKTOP=$(DEMO_FOLDERS)/Desktop \
	    ./build/tools/kestrel-render $$edition --out build/demo-$$edition.wav; rc=$$?; \
	  if [ $$rc -eq 4 ]; then echo "  (its modules are not all built yet)"; elif [ $$rc -ne 0 ]; then exit $$rc; fi; \
	done
	@KESTREL_PROGRAM_FILES=$(DEMO_FOLDERS)/ProgramFiles KESTREL_DOCUMENTS=$(DEMO_FOLDERS)/Documents \
	  KESTREL_PUBLIC_DOCUMENTS=$(DEMO_FOLDERS)/Public KESTREL_DESKTOP=$(DEMO_FOLDERS)/Desktop \
	  ./build/tools/kestrel2_editor_png Kestrel2 build/demo-editor.png && \
	  echo "The editor, rendered headless: $(CURDIR)/build/demo-editor.png"

# One sanitizer build serves the whole gate: the suite (the fuzz targets replaying their seed inputs
# among it), then the benchmark program of the same tree with every benchmark run once for a moment
# (a broken or crashing benchmark fails; no figure is judged), then the VST 3 SDK's own
# conformance checker over the same tree's bundle with its extensive tests, the sanitizers' runtimes
# preloaded into it. A missing checker is skipped with a message, except under CI, where it fails.
VST3_VALIDATOR ?= $(firstword $(wildcard $(abspath $(CURDIR)/../shared/tools/vst3-validator/validator) \
                    /work/shared/tools/vst3-validator/validator))
BENCH_SMOKE_SECONDS ?= 0.001
UNDER_CI := $(filter-out 0 false,$(CI))
SANITIZER_RUNTIMES = $(shell g++ -print-file-name=libasan.so) $(shell g++ -print-file-name=libubsan.so)
test: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_SANITIZE=ON
	cmake --build build-asan -j $(JOBS) --target all kestrel2_bench
	cd build-asan && ctest --output-on-failure -j $(JOBS)
	@echo "Benchmark smoke run (build-asan/bench-smoke.txt)"
	@KESTREL_PROGRAM_FILES=$(CURDIR)/build-asan/bench-folders/ProgramFiles KESTREL_DOCUMENTS=$(CURDIR)/build-asan/bench-folders/Documents \
	  KESTREL_PUBLIC_DOCUMENTS=$(CURDIR)/build-asan/bench-folders/Public KESTREL_DESKTOP=$(CURDIR)/build-asan/bench-folders/Desktop \
	  ./build-asan/bench/kestrel2_bench --benchmark_min_time=$(BENCH_SMOKE_SECONDS) >build-asan/bench-smoke.txt 2>&1 || \
	  { tail -n 40 build-asan/bench-smoke.txt; echo "benchmark smoke run failed"; exit 1; }
	@grep -c '^[A-Za-z]' build-asan/bench-smoke.txt | xargs echo "  lines of figures:"
	@if [ -n "$(VST3_VALIDATOR)" ] && [ -x "$(VST3_VALIDATOR)" ]; then \
	  echo "VST 3 validator: $(VST3_VALIDATOR) -e build-asan/Kestrel2.vst3 (build-asan/vst3-validator.txt)"; \
	  LD_PRELOAD="$(SANITIZER_RUNTIMES)" ASAN_OPTIONS=detect_leaks=0 \
	    "$(VST3_VALIDATOR)" -e build-asan/Kestrel2.vst3 >build-asan/vst3-validator.txt 2>&1; rc=$$?; \
	  grep -E "Result:" build-asan/vst3-validator.txt | tail -n 1; \
	  if [ $$rc -ne 0 ] || ! grep -q "Result: .* 0 tests failed" build-asan/vst3-validator.txt; then \
	    grep -n -i -E "\[Failed\]|failed|ERROR: AddressSanitizer|runtime error" build-asan/vst3-validator.txt | head -n 40; \
	    echo "VST 3 validator failed"; exit 1; fi; \
	elif [ -n "$(UNDER_CI)" ]; then echo "VST 3 validator not found (set VST3_VALIDATOR): under CI that is a failure"; exit 1; \
	else echo "VST 3 validator not found (set VST3_VALIDATOR): skipped"; fi

bench: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS) --target kestrel2_bench
	./build/bench/kestrel2_bench

# Ardour 7 as an outside host, its GUI under Xvfb driven by xdotool and grabbed by xwd (installs
# what it needs; tools/hostcheck/hostcheck.sh says what it checks).
HOSTCHECK_PACKAGES := ardour xdotool x11-apps x11-utils
hostcheck: deps
	@missing=$$(for p in $(HOSTCHECK_PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; fi
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS) --target Kestrel2 kestrel2_editor_png
	tools/hostcheck/hostcheck.sh build

# Kestrel2.so beside peer synthesizers through the same host side (installs the peers).
COMPARE_PEERS := amsynth zynaddsubfx-vst dpf-plugins-vst
compare: deps
	@missing=$$(for p in $(COMPARE_PEERS); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; fi
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS) --target kestrel2_bench
	KESTREL_COMPARE_PLUGINS="$$(dpkg -L $(COMPARE_PEERS) | grep -E '/(amsynth_vst|ZynAddSubFX|Kars-vst|Nekobi-vst)\.so$$' | tr '\n' ':')" \
	  ./build/bench/kestrel2_bench --benchmark_filter=PluginCompare

tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_TSAN=ON
	cmake --build build-tsan -j $(JOBS) --target $(TSAN_PROGRAMS)
	cd build-tsan && ctest --output-on-failure -j $(JOBS) -R '^($(subst $(space),|,$(TSAN_PROGRAMS)))/'
	cmake --build build-tsan -j $(JOBS) --target test_voices
	cd build-tsan && GTEST_FILTER='VoiceWorkers*' ./tests/test_voices
	cmake --build build-tsan -j $(JOBS) --target kestrel2_stress
	./build-tsan/tools/kestrel2_stress --seconds $(STRESS_SECONDS)

# Every target of tests/fuzz/ (the real product's state texts, program files, VST 2.4 and VST 3 host calls
# and GUI scripts among them), built alone with clang's libFuzzer and run one after another for
# FUZZ_SECONDS each, starting from its checked-in seed inputs (tests/fuzz/corpus/<target>/, which the
# suite replays). `make fuzz-seeds` folds what a run found into the checked-in seeds, keeping only
# the inputs that reach new code.
FUZZ_SECONDS ?= 600
FUZZ_TARGETS := $(basename $(notdir $(wildcard tests/fuzz/fuzz_*.cpp)))
FUZZ_PACKAGES := clang libclang-rt-14-dev
fuzz-build: deps
	@missing=$$(for p in $(FUZZ_PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; fi
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_FUZZ=ON -DKESTREL_SANITIZE=ON
	cmake --build build-fuzz -j $(JOBS) --target $(FUZZ_TARGETS)
fuzz: fuzz-build
	@for name in $(FUZZ_TARGETS); do f=build-fuzz/tests/$$name; echo "== $$f"; \
	  mkdir -p build-fuzz/corpus/$$name tests/fuzz/corpus/$$name; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -print_final_stats=1 build-fuzz/corpus/$$name tests/fuzz/corpus/$$name || exit 1; done
fuzz-seeds: fuzz-build
	@for name in $(FUZZ_TARGETS); do mkdir -p build-fuzz/corpus/$$name tests/fuzz/corpus/$$name; \
	  build-fuzz/tests/$$name -merge=1 -max_len=4096 tests/fuzz/corpus/$$name build-fuzz/corpus/$$name 2>&1 | tail -n 1; done

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-asan build-tsan build-fuzz
