# The two set-up commands of a fresh Debian 12 machine:
#   make run    builds the app and runs it against the local stand-in service
#   make test   builds everything (and the sanitizer build) and runs every test
.PHONY: deps build run test test-default test-asan format format-check bench

deps:
	@tools/install-deps.sh

build: deps
	cmake --preset default
	cmake --build --preset default

run: build
	tools/run-dev.sh build/default

test: deps format-check test-default test-asan

test-default:
	cmake --preset default
	cmake --build --preset default
	ctest --preset default

test-asan:
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

bench: build
	tools/run-benchmarks.sh build/default

format:
	tools/format.sh

format-check:
	tools/format.sh --check
