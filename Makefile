# Operations: make setup | build | run | run-web | test | bench
SHELL := /bin/bash
.DEFAULT_GOAL := build

VORA_STANDIN_PORT ?= 8787
VORA_WEB_PORT ?= 8080
# The backend the front end and the host talk to; the local stand-in unless set.
STANDIN_BASE := http://127.0.0.1:$(VORA_STANDIN_PORT)
API_BASE := $(if $(VORA_API_BASE),$(VORA_API_BASE),$(STANDIN_BASE))
BUILD_DIR ?= build
# The built front end; a second checkout-local build can use its own (DIST_DIR=build-x/dist).
DIST_DIR ?= dist
JOBS ?= $(shell nproc)

.PHONY: setup build web native run run-web test bench clean

setup:
	@tests/harness/setup.sh

web:
	@VORA_API_BASE=$(API_BASE) npx vite build --outDir "$(abspath $(DIST_DIR))" --logLevel warn

# The backend and partner bases are the front end's (`web`): the pages' content-security
# policy allows connections to them.
native:
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVORA_DIST_DIR="$(abspath $(DIST_DIR))" -DVORA_API_BASE="$(API_BASE)" \
	  -DVORA_PRODUCTION_API_BASE="$(VORA_PRODUCTION_API_BASE)" \
	  -DVORA_PARTNER_BASE="$(VORA_PARTNER_BASE)" -DVORA_MODEL_HOST="$(VORA_MODEL_HOST)" >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The desktop program embeds dist/, so the front end is built first.
build: web native

# The desktop program against the backend stand-in (unless VORA_API_BASE names a backend).
run: setup build
	@tests/harness/run.sh desktop "$(BUILD_DIR)" "$(VORA_API_BASE)" "$(VORA_STANDIN_PORT)" "$(VORA_WEB_PORT)" "$(DIST_DIR)"

# The web deployment on VORA_WEB_PORT against the same backend.
run-web: setup build
	@tests/harness/run.sh web "$(BUILD_DIR)" "$(VORA_API_BASE)" "$(VORA_STANDIN_PORT)" "$(VORA_WEB_PORT)" "$(DIST_DIR)"

test: setup build
	@BUILD_DIR=$(BUILD_DIR) DIST_DIR=$(DIST_DIR) tests/harness/run-tests.sh

bench: setup build
	@BUILD_DIR=$(BUILD_DIR) bench/run.sh

clean:
	rm -rf $(BUILD_DIR) $(DIST_DIR) test-artifacts
