# The commands of a fresh checkout: `make run`, `make install`, `make test`.
# `make run` and `make install` need only a C++ compiler and CMake; `make test`
# first checks for the packages listed in .ci/deps (installing them as root).
BUILD      := build
ASAN_BUILD := build-asan
TSAN_BUILD := build-tsan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX     ?= /usr/local
DESTDIR    ?=
# extra CMake settings, e.g. CMAKE_FLAGS=-DCMAKE_CXX_COMPILER=clang++
CMAKE_FLAGS ?=
# CHECK_DEPS=no skips the package check (GoogleTest installed by other means)
CHECK_DEPS ?= yes

.PHONY: all build run install test test-release test-asan test-tsan stress portable deb deps bench clean

all: build

# The program alone: the tests and benchmarks are left as they are configured
# (off in a fresh build directory).
build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target quon

run: build
	./$(BUILD)/quon examples/query.fa examples/target.fa

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

deps:
ifneq ($(CHECK_DEPS),no)
	.ci/deps
endif

test: test-release test-asan test-tsan

test-release: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DQUON_TESTS=ON -DQUON_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUON_SANITIZE=ON -DQUON_TESTS=ON -DQUON_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS)

# The worker threads under ThreadSanitizer: every test, the runs of quon they
# start included, must end without a report (a report fails the process).
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUON_TSAN=ON -DQUON_TESTS=ON -DQUON_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:exitcode=66 ctest --output-on-failure -j $(JOBS)

# The worker threads run hundreds of times in the stress build (random pauses
# before the pool's locks): a hang or a byte that differs from one thread's
# output fails. STRESS_RUNS runs at each of -P 2 to 8.
STRESS_BUILD := build-stress
STRESS_RUNS  ?= 30
stress:
	cmake -S . -B $(STRESS_BUILD) -DCMAKE_BUILD_TYPE=Release -DQUON_PERTURB=ON -DQUON_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(STRESS_BUILD) -j $(JOBS) --target quon bench_generate
	bench/stress.sh $(STRESS_BUILD)/quon $(STRESS_RUNS) $(STRESS_BUILD)/stress

# The same bytes from g++, clang and an ARM64 build run under qemu. Its
# compilers and emulator are the packages of `.ci/deps portable`; the ARM64
# zlib is fetched into build-portable/, not installed.
portable:
ifneq ($(CHECK_DEPS),no)
	.ci/deps portable
endif
	JOBS=$(JOBS) .ci/portable build-portable

# The Debian package (debian/): the source package and quon_VERSION_ARCH.deb,
# built by dpkg-buildpackage from a fresh copy of the tree (without .git and
# the build folders) in build-deb/, which gets the packages too, as
# dpkg-buildpackage writes beside the tree it builds; then lintian
# (.ci/lintian), whose error or warning fails. What it needs is the list of
# `.ci/deps deb`.
DEB_BUILD := build-deb
deb:
ifneq ($(CHECK_DEPS),no)
	.ci/deps deb
endif
	rm -rf $(DEB_BUILD)
	mkdir -p $(DEB_BUILD)/quon
	tar -cf - --exclude=./.git --exclude='./build*' . | tar -xf - -C $(DEB_BUILD)/quon
	cd $(DEB_BUILD)/quon && dpkg-buildpackage --build=source,binary --no-sign -j$(JOBS)
	.ci/lintian $(DEB_BUILD)/*.changes
	@ls $(DEB_BUILD)/*.deb

bench:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DQUON_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(STRESS_BUILD) build-portable $(DEB_BUILD) build-lintian
