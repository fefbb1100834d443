# Thin wrapper: every target installs what is missing first.
BUILD   ?= build
JOBS    ?= $(shell nproc)
DATA    ?= ./data
LISTEN  ?= 127.0.0.1:8080

.PHONY: setup client native build run test test-native test-unit test-e2e desktop bench clean

setup:
	@bash scripts/setup

client: setup
	npm run --silent build

native: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

build: client native

run: build
	$(BUILD)/server/mellora-server --listen $(LISTEN) --data-dir $(DATA) --static-dir dist

test: build
	$(MAKE) --no-print-directory test-native test-unit test-e2e

test-native:
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-unit:
	npx tsc --noEmit -p tsconfig.json
	npx vitest run

test-e2e:
	npx vitest run --config vitest.e2e.config.ts

desktop: setup
	API_BASE_URL=http://$(LISTEN) npm run --silent build
	$(MAKE) --no-print-directory native
	bash scripts/desktop $(BUILD) $(LISTEN) $(DATA)

bench: build
	bash bench/run

clean:
	rm -rf $(BUILD) dist
