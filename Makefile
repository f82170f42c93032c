# The two entry points: `make run` starts the program, `make test` runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: run test deps build bench clean

deps:
	@bash scripts/install-deps

build: deps
	@if [ -f ui/package.json ]; then cd ui && npm run --silent build; fi
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j$(JOBS)

run: build
	$(BUILD)/kalvora

test: build
	@bash scripts/check-format
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)
	@if [ -f ui/package.json ]; then cd ui && npx vitest run; fi
	@if [ -f tests/e2e/run ]; then bash tests/e2e/run $(BUILD); fi

bench: deps
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DVORNEX_BUILD_BENCH=ON -DVORNEX_BUILD_TESTS=OFF >/dev/null
	cmake --build $(BUILD)-bench -j$(JOBS)
	@if [ -f bench/run ]; then bash bench/run $(BUILD)-bench; fi

clean:
	rm -rf $(BUILD) $(BUILD)-bench dist
