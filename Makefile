# Operations: make setup | build | run | run-web | tests | test | bench | clean
#   build (the default): the desktop program, the stand-ins and the front end; nothing else.
#   tests: also the test programs; test: builds them and runs every test layer.
SHELL := /bin/bash
.DEFAULT_GOAL := build

# Run-time settings only: make run and make run-web hand the backend's address to the desktop
# program (VORA_API_BASE in its environment) and to the web deployment (its /config.json), so
# other ports rebuild nothing.
VORA_STANDIN_PORT ?= 8787
VORA_WEB_PORT ?= 8080
RUN_SETTINGS := VORA_STANDIN_PORT VORA_WEB_PORT VORA_STANDIN_DATA
# The backend the built front end and host talk to when nothing names another at run time: the
# local stand-in on its default port unless set.
API_BASE := $(if $(VORA_API_BASE),$(VORA_API_BASE),http://127.0.0.1:8787)
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
# The built front end; a second checkout-local build can use its own (DIST_DIR=build-x/dist).
DIST_DIR ?= dist
JOBS ?= $(shell nproc)

.PHONY: setup build web native tests run run-web test bench clean FORCE

# Settings files that change only when their text does, so that make rebuilds exactly what a
# changed setting affects: the front end (its VORA_/VITE_ build settings) and the CMake cache.
# $(call settings,FILE,TEXT)
settings = $(shell mkdir -p "$(BUILD_DIR)" && printf '%s\n' $(2) | cmp -s - "$(1)" || printf '%s\n' $(2) >"$(1)")
WEB_SETTINGS := $(BUILD_DIR)/web-settings.txt
CMAKE_SETTINGS := $(BUILD_DIR)/cmake-settings.txt
# The backend and partner bases are the front end's (`web`) too: the pages' content-security
# policy allows connections to them. The site address is the front end's and the backend
# stand-in's (its referral links).
CMAKE_ARGS := -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DVORA_DIST_DIR="$(abspath $(DIST_DIR))" \
  -DVORA_API_BASE="$(API_BASE)" -DVORA_PRODUCTION_API_BASE="$(VORA_PRODUCTION_API_BASE)" \
  -DVORA_PARTNER_BASE="$(VORA_PARTNER_BASE)" -DVORA_MODEL_HOST="$(VORA_MODEL_HOST)" \
  -DVORA_SITE_URL="$(VORA_SITE_URL)"
$(call settings,$(WEB_SETTINGS),"VORA_API_BASE=$(API_BASE)" "DIST_DIR=$(abspath $(DIST_DIR))" \
  $(shell env | grep -E '^(VORA|VITE)_' | grep -v -E '^(VORA_API_BASE|$(subst $() ,|,$(RUN_SETTINGS)))=' | sort | sed 's/.*/"&"/'))
$(call settings,$(CMAKE_SETTINGS),'$(CMAKE_ARGS)')

# Everything the bundle is built from (unit tests beside the modules are not part of it).
WEB_INPUTS := $(shell find web -type f -not -name '*.test.ts' -not -name '*.test.tsx') \
  vite.config.ts tsconfig.json package-lock.json $(wildcard .env .env.*)
WEB_STAMP := $(BUILD_DIR)/web.stamp

setup:
	@tests/harness/setup.sh "$(BUILD_DIR)/setup.stamp"

# The front end, rebuilt only when an input or a build setting changed (or dist/ is gone).
web: $(WEB_STAMP)
$(WEB_STAMP): $(WEB_INPUTS) $(WEB_SETTINGS) $(if $(wildcard $(DIST_DIR)/index.html),,FORCE) | setup
	@env $(addprefix -u ,$(RUN_SETTINGS)) VORA_API_BASE=$(API_BASE) tests/harness/build-web.sh "$(abspath $(DIST_DIR))" "$(abspath $(BUILD_DIR))/web-stage"
	@touch $@

# Configured once; later builds re-run CMake themselves when a CMakeLists.txt changes.
$(BUILD_DIR)/build.ninja: $(CMAKE_SETTINGS) | $(WEB_STAMP)
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_ARGS) >/dev/null

# The desktop program embeds dist/, so the front end is built first; the asset table is
# regenerated only when a file of dist/ changed.
native: $(BUILD_DIR)/build.ninja $(WEB_STAMP)
	@cmake --build $(BUILD_DIR) -j $(JOBS)

build: setup web native

# The test programs and tools (left out of build).
tests: build
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target vora-tests

# The desktop program against the backend stand-in (unless VORA_API_BASE names a backend).
run: build
	@tests/harness/run.sh desktop "$(BUILD_DIR)" "$(VORA_API_BASE)" "$(VORA_STANDIN_PORT)" "$(VORA_WEB_PORT)" "$(DIST_DIR)"

# The web deployment on VORA_WEB_PORT against the same backend.
run-web: build
	@tests/harness/run.sh web "$(BUILD_DIR)" "$(VORA_API_BASE)" "$(VORA_STANDIN_PORT)" "$(VORA_WEB_PORT)" "$(DIST_DIR)"

test: tests
	@BUILD_DIR=$(BUILD_DIR) DIST_DIR=$(DIST_DIR) tests/harness/run-tests.sh

bench: build
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target vora-bench
	@BUILD_DIR=$(BUILD_DIR) bench/run.sh

clean:
	rm -rf $(BUILD_DIR) $(DIST_DIR) test-artifacts
