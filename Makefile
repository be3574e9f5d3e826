# The two commands a person needs: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
BUNDLE ?= $(BUILD_DIR)/demo
PLAYER_ARGS ?=

.PHONY: deps configure build run test bench clean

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

clean:
	@rm -rf $(BUILD_DIR)
