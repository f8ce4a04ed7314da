# The two commands of the README: `make run` and `make test`. Both set up a fresh machine
# first (scripts/bootstrap: Debian packages, npm ci), then build what they need.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
# Debian's Emscripten needs Debian's acorn on the module path.
EMENV := NODE_PATH=/usr/share/nodejs

.PHONY: run test bench fuzz build bootstrap native wasm ui clean

run: build
	@scripts/run

test: build
	@node scripts/test-all.mjs

bench: build
	@scripts/bench

# The engine's fuzz targets, FUZZ_SECONDS each (not part of `make test`; see scripts/fuzz).
FUZZ_SECONDS ?= 60
fuzz: bootstrap
	@scripts/fuzz $(FUZZ_SECONDS)

build: native ui

bootstrap:
	@scripts/bootstrap

# The desktop host compiles the UI build in, so the UI (and the WebAssembly engine it
# loads) is built first.
native: ui
	@test -f build/native/CMakeCache.txt || cmake -S . -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build/native -j $(JOBS)

wasm: bootstrap
	@test -f build/wasm/CMakeCache.txt || $(EMENV) emcmake cmake -S . -B build/wasm -DCMAKE_BUILD_TYPE=Release >/dev/null
	@$(EMENV) cmake --build build/wasm -j $(JOBS)

# Skipped when nothing the UI is made from changed since the last build (scripts/build-ui.mjs).
ui: wasm
	@node scripts/build-ui.mjs

clean:
	rm -rf build ui/build ui/.svelte-kit
