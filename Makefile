# The two commands of the README: `make demo` and `make test`. Both install what
# is missing first, so they work on a fresh Debian 12 machine; each target
# installs only the set of packages it needs (scripts/install-deps build, test
# or package), and `make deps` all of them.
JOBS ?= 2
# Serialises the builds that scripts/demo and scripts/screenshot start in this
# checkout; each clone has its own.
export BUILD_LOCK ?= $(CURDIR)/build/.lock

.PHONY: deps deps-build deps-test deps-package demo test test-repeat test-timing test-asan test-tsan bench fuzz format format-check naming-check package package-check clean

deps:
	@scripts/install-deps

deps-build:
	@scripts/install-deps build

deps-test:
	@scripts/install-deps test

deps-package:
	@scripts/install-deps package

demo: deps-build
	@scripts/demo

test: deps-test
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)
	ctest --preset debug -j $(JOBS)

# The whole suite N times over (default 5), stopping at the first failure:
# `make test-repeat N=20`. A test that passes only sometimes shows up here.
N ?= 5
test-repeat: deps-test
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)
	ctest --preset debug -j $(JOBS) --repeat until-fail:$(N) --stop-on-failure

# The tests that race signals, timers, threads, servers or the window against a
# crawl, three times over (CI runs this after `make test`).
test-timing: deps-test
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)
	ctest --preset debug -j $(JOBS) -L timing --repeat until-fail:3

test-asan: deps-test
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

test-tsan: deps-test
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS) -L tsan

bench: deps-test deps-package
	@scripts/bench

fuzz: deps-package
	@scripts/fuzz

# The Debian package (build/package/zelkor_<version>_<arch>.deb), built with the
# tests and benchmarks off.
package: deps-package
	cmake --preset package
	cmake --build --preset package -j $(JOBS) --target package

# Installs the package with dpkg and checks what it installed (as root; CI does).
package-check: package
	scripts/package-check build/package

format: deps-test deps-package
	cmake --preset debug >/dev/null
	cmake --build --preset debug --target format

format-check: deps-test deps-package
	cmake --preset debug >/dev/null
	cmake --build --preset debug --target format-check

# The naming rule of docs/architecture.md, checked with clang-tidy (CI runs it).
naming-check: deps-test deps-package
	cmake --preset debug >/dev/null
	scripts/naming-check build/debug

clean:
	rm -rf build
