# Every target sets up the machine first, so a fresh clone needs nothing else.
JOBS ?= 2
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: setup build test test-main test-tsan run demo bench clean

setup:
	@bash scripts/setup

build: setup
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: test-main test-tsan

test-main: build
	QT_QPA_PLATFORM=offscreen ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The serial link and the receiver share data between two threads: run their
# tests once more under ThreadSanitizer.
test-tsan: setup
	@cmake -S . -B build-tsan -DLM417_SANITIZE=thread -DLM417_WITH_UI=OFF -DLM417_WITH_BENCH=OFF >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target serial_tests
	setarch -R ctest --test-dir build-tsan --output-on-failure -L serial -j $(JOBS)

run: build
	@bash scripts/run-program $(BUILD)

demo: build
	@bash scripts/demo $(BUILD)

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b" --benchmark_repetitions=10 --benchmark_report_aggregates_only=true; done

clean:
	rm -rf $(BUILD) build-tsan
