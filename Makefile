# Every target sets up the machine first, so a fresh clone needs nothing else:
# the demo and the package only the build tools and Qt, the rest also what the
# tests, benchmarks and fuzzer need (scripts/setup --list PURPOSE tells which).
JOBS ?= 2
BUILD ?= build
CMAKE_FLAGS ?=
# Warnings fail this project's own builds; a packager's build (make package) keeps them warnings.
WERROR = -DLM417_WERROR=ON
# The full tree: the demo may have configured the same folder without the
# tests, and a build that quietly lost them would pass make test.
FULL = -DLM417_WITH_TESTS=ON -DLM417_WITH_BENCH=ON -DLM417_WITH_PACKAGE_FILES=ON \
	-DLM417_TRANSLATIONS=ON
# cmake --build runs make again; without this every folder it enters is printed.
MAKEFLAGS += --no-print-directory

.PHONY: setup build test test-main test-tsan test-asan test-fuzz test-drivers fuzz fuzz-build soak run demo bench package clean

setup:
	@bash scripts/setup test

build: setup
	@cmake -S . -B $(BUILD) $(WERROR) $(FULL) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: test-main test-tsan test-asan test-fuzz test-drivers

test-main: build
	QT_QPA_PLATFORM=offscreen ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The serial link and the receiver share data between two threads: run their
# tests once more under ThreadSanitizer. The simulator has one thread and its
# own tests (one of which, sending SIGINT, hung once under ThreadSanitizer):
# they run in the other two suites.
test-tsan: setup
	@cmake -S . -B build-tsan $(WERROR) -DLM417_SANITIZE=thread -DLM417_WITH_UI=OFF -DLM417_WITH_BENCH=OFF >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target serial_tests
	setarch -R ctest --test-dir build-tsan --output-on-failure -L serial -E '^Simulator\.' -j $(JOBS)

# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer.
# fontconfig keeps its font cache until exit: the suppressions name
# only that library, so a leak of our own still fails.
ASAN_ENV = ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/sanitizers/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

test-asan: setup
	@cmake -S . -B build-asan $(WERROR) -DLM417_SANITIZE=address -DLM417_WITH_BENCH=OFF >/dev/null
	@cmake --build build-asan -j $(JOBS)
	$(ASAN_ENV) QT_QPA_PLATFORM=offscreen ctest --test-dir build-asan --output-on-failure -j $(JOBS)

# The window in a virtual machine against the kernel's own serial drivers (a
# 16550 UART and a USB adapter that is unplugged and plugged back). The guest
# image is built once and kept outside the checkout (LM417_GUEST_CACHE, by
# default ~/.cache/lm417-transfer); DRIVERS_ACCEL=kvm where KVM works.
DRIVERS_ACCEL ?= tcg

test-drivers: build
	python3 tests/drivers/run $(BUILD) --accel $(DRIVERS_ACCEL)

# The fuzzer needs clang's libFuzzer; it is built in its own folder.
FUZZ_SECONDS ?= 60
FUZZ_BIN = build-fuzz/fuzz/lm417_fuzz_transfer

fuzz-build: setup
	@cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DLM417_FUZZ=ON $(WERROR) \
		-DLM417_SANITIZE=address -DLM417_WITH_BENCH=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target lm417_fuzz_transfer

# Every input in the seed corpus, once: the inputs that broke it once stay fixed.
test-fuzz: fuzz-build
	$(ASAN_ENV) ctest --test-dir build-fuzz --output-on-failure -L fuzz

# Fuzzes for FUZZ_SECONDS. New inputs go to build-fuzz/corpus (the seeds in
# fuzz/corpus are only read), inputs that break it to build-fuzz/crashes.
# A smaller quarantine and shorter allocation stacks keep a long run's memory
# and speed steady.
fuzz: fuzz-build
	@mkdir -p build-fuzz/corpus build-fuzz/crashes
	$(ASAN_ENV) ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=16:malloc_context_size=8 \
		$(FUZZ_BIN) -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
		-artifact_prefix=$(CURDIR)/build-fuzz/crashes/ build-fuzz/corpus fuzz/corpus

# The program against the simulator's random transfers for SOAK_SECONDS
# (default 600); every part file is checked byte for byte. Not part of make test.
soak: build
	@bash scripts/soak $(BUILD)

run: build
	@bash scripts/run-program $(BUILD)

# Only the three programs, and the build's output only if it fails, so the
# demo's own lines are what shows.
demo:
	@bash scripts/setup demo
	@mkdir -p $(BUILD)
	@echo "demo: building the program, the simulated instrument and lm417-split in $(BUILD)/"
	@{ cmake -S . -B $(BUILD) $(WERROR) -DLM417_WITH_TESTS=OFF -DLM417_WITH_BENCH=OFF \
	     -DLM417_WITH_PACKAGE_FILES=OFF -DLM417_TRANSLATIONS=OFF $(CMAKE_FLAGS) && \
	   cmake --build $(BUILD) -j $(JOBS) --target lm417-transfer lm417-sim lm417-split; } \
	   >$(BUILD)/demo-build.log 2>&1 || { cat $(BUILD)/demo-build.log; exit 1; }
	@bash scripts/demo $(BUILD)

# The Debian package, from a Release build in its own folder: lm417-transfer_<version>_<arch>.deb here.
package:
	@bash scripts/setup package
	@JOBS=$(JOBS) bash scripts/package build-package

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b" --benchmark_repetitions=10 --benchmark_report_aggregates_only=true; done

clean:
	rm -rf $(BUILD) build-tsan build-asan build-fuzz build-package
