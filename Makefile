# The two set-up commands: `make test` and `make run ARGS="..."`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Rebuilds of an unchanged file come from ccache where it is installed.
LAUNCHER := $(if $(shell command -v ccache 2>/dev/null),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache,)
MAKEFLAGS += --no-print-directory

.PHONY: deps configure build test run serve sanitize tsan clean

deps:
	@bash scripts/install-deps

# Once per build directory: afterwards `cmake --build` configures again by
# itself when a CMakeLists.txt changed.
configure: deps
	@[ -f $(BUILD_DIR)/CMakeCache.txt ] || cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release $(LAUNCHER) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure --parallel $(JOBS)

# Standard output is the program's alone, so that `make run ARGS=... | jq` works:
# the build's lines go to standard error, less those that only say a target is
# up to date, so an unchanged tree builds and prints nothing.
run: SHELL := /bin/bash
run: .SHELLFLAGS := -o pipefail -c
run: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS) --target orvane 2>&1 \
	  | sed -u -E '/^(\[ *[0-9]+%\] )?(Built target |Consolidate compiler generated dependencies of target )/d' >&2
	@$(BUILD_DIR)/orvane $(ARGS)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, in its
# own build directory; any finding fails the run. Line tables only (-g1): the
# version tests hash their own executable, which full debug information makes huge.
SANITIZE_DIR ?= build-sanitize
SANITIZE_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
sanitize: deps
	@cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=Debug $(LAUNCHER) -DORVANE_FIBER_SANITIZER=address \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1 $(SANITIZE_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE_FLAGS)" >/dev/null
	@cmake --build $(SANITIZE_DIR) --parallel $(JOBS)
	@cd $(SANITIZE_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure --parallel $(JOBS)

# The threaded parts (client, MCP, hosted service) under ThreadSanitizer, in
# their own build directory; any report fails the run.
TSAN_DIR ?= build-tsan
TSAN_FLAGS := -fsanitize=thread -fno-omit-frame-pointer
tsan: deps
	@cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=Debug $(LAUNCHER) -DORVANE_FIBER_SANITIZER=thread \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1 $(TSAN_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(TSAN_FLAGS)" >/dev/null
	@cmake --build $(TSAN_DIR) --parallel $(JOBS) --target threaded_tests
	@cd $(TSAN_DIR) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(abspath tests/tsan.supp) \
	  ctest --output-on-failure --parallel $(JOBS) -L threaded

# The hosted service on loopback for a local trial (scripts/serve): its
# database and a pair of keys made once, both kept under $(SERVE_DIR). It may
# reach YouTrack on this machine too (SERVE_UPSTREAM_ALLOW), which a real
# deployment does not allow.
SERVE_DIR ?= $(BUILD_DIR)/serve
SERVE_ADDR ?= 127.0.0.1:8080
SERVE_UPSTREAM_ALLOW ?= 127.0.0.0/8,::1/128
serve: build
	@exec bash scripts/serve $(BUILD_DIR)/orvane $(abspath $(SERVE_DIR)) $(SERVE_ADDR) $(SERVE_UPSTREAM_ALLOW)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(TSAN_DIR)
