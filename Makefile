# zelko: the two everyday commands.
#   make run   build and run the engine on the bundled demo game
#   make test  build and run every test
#   make game  build and run a game folder (GAME, default the template
#              examples/hello; docs/getting-started.md)
# and the longer checks:
#   make fuzz  build and run every fuzz target FUZZ_TIME seconds each
#              (FUZZ_JOBS at once, in FUZZ_BUILD)
#   make tsan  build and run the threaded tests under ThreadSanitizer
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

FUZZ_TIME ?= 60
FUZZ_JOBS ?= 1
FUZZ_BUILD ?= build-fuzz
TSAN_BUILD ?= build-tsan
# The tests whose code runs on more than one thread carry the ctest label
# "threaded" (zelko_tests(... THREADED suite...) beside each test program).
TSAN_LABEL ?= threaded
# Frees JSON blocks in the last round of a thread's key destructors, after
# ThreadSanitizer has already torn down its own state for that thread (its
# runtime then faults); the address sanitizer run covers it.
TSAN_SKIP ?= BlockCacheTest\.BlocksFreedWhileTheThreadEndsGoBackToTheHeap

GAME ?= examples/hello

.PHONY: deps configure build run game test clean fuzz tsan

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run-demo $(BUILD)

# Only the engine and the program: a game needs none of the tests.
game: configure
	@cmake --build $(BUILD) -j $(JOBS) --target zelko_program
	@bash tools/run-game --build $(BUILD) $(GAME)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300 $(CTEST_FLAGS)

fuzz: deps
	@bash fuzz/run $(FUZZ_TIME) $(FUZZ_BUILD) $(FUZZ_JOBS)

tsan: deps
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DZELKO_TSAN=ON -DZELKO_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS)
	@cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	  ctest --output-on-failure -j $(JOBS) --timeout 600 -L '^$(TSAN_LABEL)$$' -E '$(TSAN_SKIP)'

clean:
	rm -rf $(BUILD)
