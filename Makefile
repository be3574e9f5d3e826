# The two commands a person needs: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
BUNDLE ?= $(BUILD_DIR)/demo
PLAYER_ARGS ?=

.PHONY: deps configure build run test bench sanitize fuzz clean

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Offscreen with a screenshot when there is no display.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  $(BUILD_DIR)/player --bundle $(BUNDLE) $(PLAYER_ARGS); \
	else \
	  QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/player --bundle $(BUNDLE) --offscreen \
	    --screenshot $(BUILD_DIR)/screenshot.png $(PLAYER_ARGS) && \
	  echo "No display: screenshot written to $(BUILD_DIR)/screenshot.png"; \
	fi

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 300

bench: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target player_bench
	@QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/player_bench

# Every test and the offscreen demo runs (a web section open at exit among
# them) under AddressSanitizer and UndefinedBehaviorSanitizer, in a build
# folder of their own; any report fails the run.
SANITIZE_DIR ?= build-sanitize
# One report is Qt's own and is let pass: Qt WebEngine's ~WebContentsAdapter
# deletes a Chromium object of 88 bytes through a 24-byte type, allocation and
# deletion both inside libQt6WebEngineCore. ASan's suppression files cannot
# name that kind of report, so new_delete_type_mismatch is off. A second is
# libxkbcommon-x11's, met by every test in a real X window: it strndup()s an
# atom name that has no terminating zero from a reply of known length, which
# ASan's strndup wrapper reads as a string; intercept_strndup is off for it.
# Every other check stays on. Leaks are not looked for: Qt and its engine keep
# process-wide objects to the end by design.
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=0:new_delete_type_mismatch=0:intercept_strndup=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

sanitize: deps
	@cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DPLAYER_SANITIZE=ON > /dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)
	@cd $(SANITIZE_DIR) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) --timeout 600

# libFuzzer on the app-definition file, built with clang in its own folder.
# New inputs go to $(FUZZ_DIR)/corpus, crashes to $(FUZZ_DIR)/crash-*; the
# seeds in tests/fuzz/corpus are only read.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_ARGS ?=

fuzz:
	@bash scripts/install-deps fuzz
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DPLAYER_FUZZ=ON > /dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target app_file_fuzzer
	@mkdir -p $(FUZZ_DIR)/corpus
	@QT_QPA_PLATFORM=offscreen $(SANITIZER_ENV) $(FUZZ_DIR)/app_file_fuzzer -max_total_time=$(FUZZ_SECONDS) \
	  -print_final_stats=1 -artifact_prefix=$(FUZZ_DIR)/ $(FUZZ_ARGS) $(FUZZ_DIR)/corpus tests/fuzz/corpus/app-file

clean:
	@rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(FUZZ_DIR)
