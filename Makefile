JOBS ?= $(shell nproc)
SOURCES = $(shell git ls-files --cached --others --exclude-standard '*.cpp' '*.hpp')

.PHONY: build packages run test bench format check-format tidy clean

build: build/build.ninja
	cmake --build build --parallel $(JOBS)

build/build.ninja:
	cmake --preset default

packages:
	tools/install-packages

# The lab with every service on it, in the foreground; tools/lab/run says more.
run: packages
	$(MAKE) build
	tools/lab/run

test: packages
	$(MAKE) build
	tools/lab/with-lab ctest --test-dir build --parallel $(JOBS) --output-on-failure --no-tests=error

# ONLY="Ipmi ..." chooses benchmarks by name; LAB_SERVICES narrows the lab.
bench: packages
	cmake --preset release
	cmake --build build/release --parallel $(JOBS) --target bench
	tools/lab/with-lab build/release/test/bench $(ONLY)

format:
	@clang-format -i $(SOURCES)

check-format:
	@clang-format --dry-run --Werror $(SOURCES)

tidy: build/build.ninja
	run-clang-tidy -quiet -j $(JOBS) -p build '$(CURDIR)/src/'

clean:
	rm -rf build
