# Thin wrapper: every target installs what is missing first.
BUILD   ?= build
JOBS    ?= $(shell nproc)
DATA    ?= ./data
LISTEN  ?= 127.0.0.1:8080
# The note service the desktop program is built for (its client calls no
# other): the one `make run` serves, unless given.
DESKTOP_SERVICE_ORIGIN ?= http://$(LISTEN)

# The fuzzer has its own clang build (sanitizers, libFuzzer); `make test`
# runs it for FUZZ_SECONDS, `make fuzz` for DURATION seconds.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60
DURATION     ?= 600

.PHONY: setup client native build run test test-native test-unit test-e2e test-fuzz fuzz fuzz-build desktop bench clean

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
	$(MAKE) --no-print-directory test-native test-unit test-e2e test-fuzz

test-native:
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-unit:
	bash scripts/format-check
	npx tsc --noEmit -p tsconfig.json
	npx depcruise client --config .dependency-cruiser.cjs
	npx vitest run

test-e2e:
	npx vitest run --config vitest.e2e.config.ts

fuzz-build: setup
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DMELLORA_FUZZ=ON -DBUILD_TESTING=OFF -DMELLORA_FUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target mellora_request_fuzz

test-fuzz: fuzz-build
	ctest --test-dir $(FUZZ_BUILD) --output-on-failure -R '^fuzz_requests$$'

# A long run; what it finds stays in $(FUZZ_BUILD)/fuzz-long (corpus,
# crash-* files) for the next run.
fuzz: fuzz-build
	bash server/tests/fuzz/run $(FUZZ_BUILD)/server/mellora_request_fuzz $(DURATION) $(FUZZ_BUILD)/fuzz-long

desktop: setup
	$(MAKE) --no-print-directory native DESKTOP_SERVICE_ORIGIN=http://$(LISTEN)
	bash scripts/desktop $(BUILD) $(LISTEN) $(DATA)

bench: build
	bash bench/run

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) dist
