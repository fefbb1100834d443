# Thin wrapper: every target installs what is missing first.
BUILD   ?= build
JOBS    ?= $(shell nproc)
DATA    ?= ./data
LISTEN  ?= 127.0.0.1:8080
# The note service the desktop program is built for (its client calls no
# other): the one `make run` serves, unless given.
DESKTOP_SERVICE_ORIGIN ?= http://$(LISTEN)

.PHONY: setup client native build run test test-native test-unit test-e2e desktop bench clean

setup:
	@bash scripts/setup

client: setup
	npm run --silent build

native: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMELLORA_SERVICE_ORIGIN=$(DESKTOP_SERVICE_ORIGIN) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

build: client native

# The desktop program's page has the origin mellora://localhost; the service
# lets it call with credentials.
run: build
	$(BUILD)/server/mellora-server --listen $(LISTEN) --data-dir $(DATA) --static-dir dist \
	  --allowed-origins mellora://localhost

test: build
	$(MAKE) --no-print-directory test-native test-unit test-e2e

test-native:
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-unit:
	npx tsc --noEmit -p tsconfig.json
	npx depcruise client --config .dependency-cruiser.cjs
	npx vitest run

test-e2e:
	npx vitest run --config vitest.e2e.config.ts

desktop: setup
	$(MAKE) --no-print-directory native DESKTOP_SERVICE_ORIGIN=http://$(LISTEN)
	bash scripts/desktop $(BUILD) $(LISTEN) $(DATA)

bench: build
	bash bench/run

clean:
	rm -rf $(BUILD) dist
