# The two commands of the README: `make demo` and `make test`. Both install what
# is missing first, so they work on a fresh Debian 12 machine.
JOBS ?= 2
BUILD_LOCK ?= /tmp/zelkor-build.lock

.PHONY: deps demo test test-asan test-tsan bench fuzz format format-check clean

deps:
	@scripts/install-deps

demo: deps
	@scripts/demo

test: deps
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)
	ctest --preset debug -j $(JOBS)

test-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

test-tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS) -L tsan

bench: deps
	@scripts/bench

fuzz: deps
	@scripts/fuzz

format: deps
	cmake --preset debug >/dev/null
	cmake --build --preset debug --target format

format-check: deps
	cmake --preset debug >/dev/null
	cmake --build --preset debug --target format-check

clean:
	rm -rf build
