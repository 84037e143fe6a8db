JOBS ?= $(shell nproc)
SOURCES = $(shell git ls-files --cached --others --exclude-standard '*.cpp' '*.hpp')

.PHONY: build packages test sanitize bench format check-format tidy clean

build: build/build.ninja
	cmake --build build --parallel $(JOBS)

build/build.ninja:
	cmake --preset default

packages:
	tools/install-packages

test: packages
	$(MAKE) build
	tools/lab/with-lab ctest --test-dir build --parallel $(JOBS) --output-on-failure --no-tests=error

# The tests once more under AddressSanitizer and UndefinedBehaviorSanitizer, and under
# ThreadSanitizer, each beside a lab of its own.
sanitize: packages
	cmake --preset asan
	cmake --build build/asan --parallel $(JOBS)
	cmake --preset tsan
	cmake --build build/tsan --parallel $(JOBS)
	tools/lab/with-lab tools/sanitize build/asan --parallel $(JOBS)
	tools/lab/with-lab tools/sanitize build/tsan --parallel $(JOBS)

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
