# The two commands of the README: `make demo` and `make test`. Both install what
# is missing first, so they work on a fresh Debian 12 machine.
JOBS ?= 2
# Serialises the builds that scripts/demo and scripts/screenshot start in this
# checkout; each clone has its own.
export BUILD_LOCK ?= $(CURDIR)/build/.lock

.PHONY: deps demo test test-repeat test-timing test-asan test-tsan bench fuzz format format-check package package-check clean

deps:
	@scripts/install-deps

demo: deps
	@scripts/demo

test: deps
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)
	ctest --preset debug -j $(JOBS)

# The whole suite N times over (default 5), stopping at the first failure:
# `make test-repeat N=20`. A test that passes only sometimes shows up here.
N ?= 5
test-repeat: deps
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)
	ctest --preset debug -j $(JOBS) --repeat until-fail:$(N) --stop-on-failure

# The tests that race signals, timers, threads, servers or the window against a
# crawl, three times over (CI runs this after `make test`).
test-timing: deps
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)
	ctest --preset debug -j $(JOBS) -L timing --repeat until-fail:3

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

# The Debian package (build/package/zelkor_<version>_<arch>.deb), built with the
# tests and benchmarks off.
package: deps
	cmake --preset package
	cmake --build --preset package -j $(JOBS) --target package

# Installs the package with dpkg and checks what it installed (as root; CI does).
package-check: package
	scripts/package-check build/package

format: deps
	cmake --preset debug >/dev/null
	cmake --build --preset debug --target format

format-check: deps
	cmake --preset debug >/dev/null
	cmake --build --preset debug --target format-check

clean:
	rm -rf build
