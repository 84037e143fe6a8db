JOBS ?= $(shell nproc)
SOURCES = $(shell git ls-files --cached --others --exclude-standard '*.cpp' '*.hpp')

.PHONY: build packages run test drill sanitized-builds sanitize bench bench-check fuzz format check-format tidy clean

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
	tools/lab/with-lab tools/run-tests build --parallel $(JOBS)

# The outage drill, beside two labs of its own; DRILL_ROUNDS and DRILL_SEED choose the run.
drill: packages
	$(MAKE) build
	tools/lab/drill

# The tests once more under AddressSanitizer and UndefinedBehaviorSanitizer (asan), and under
# ThreadSanitizer (tsan), each beside labs of its own. SANITIZERS=asan chooses one.
SANITIZERS ?= asan tsan

sanitized-builds: packages
	@for build in $(SANITIZERS); do \
	    cmake --preset $$build && cmake --build build/$$build --parallel $(JOBS) || exit 1; \
	done

sanitize: sanitized-builds
	@for build in $(SANITIZERS); do \
	    tools/lab/with-lab tools/sanitize build/$$build --parallel $(JOBS) || exit 1; \
	done

# ONLY="Ipmi ..." chooses benchmarks by name; LAB_SERVICES narrows the lab.
bench: packages
	cmake --preset release
	cmake --build build/release --parallel $(JOBS) --target bench
	LABS=1 tools/lab/with-lab build/release/test/bench $(ONLY)

# Every benchmark once, on the build's programs, on a small size and judged by no target: that
# each still runs.
bench-check: packages
	$(MAKE) build
	BENCH_SIZE=small LABS=1 LAB_SERVICES="mariadb rabbitmq" tools/lab/with-lab build/test/bench

# Each fuzzer runs for FUZZ_SECONDS, from its seeds and what earlier runs found; a fault stops all.
FUZZ_SECONDS ?= 300
FUZZERS = $(patsubst tests/fuzz/%_fuzzer.cpp,%,$(wildcard tests/fuzz/*_fuzzer.cpp))

fuzz: export ASAN_SYMBOLIZER_PATH = /usr/bin/llvm-symbolizer
fuzz: export LSAN_OPTIONS = suppressions=$(CURDIR)/tests/fuzz/leaks.supp
fuzz: packages
	cmake --preset fuzz
	cmake --build build/fuzz --parallel $(JOBS) --target fuzzers
	@for name in $(FUZZERS); do \
	    mkdir -p build/fuzz/corpus/$$name build/fuzz/faults && \
	    build/fuzz/fuzz/$${name}_fuzzer -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	        -artifact_prefix=build/fuzz/faults/$$name- \
	        $$(test -f tests/fuzz/$$name.dict && echo -dict=tests/fuzz/$$name.dict) \
	        build/fuzz/corpus/$$name tests/fuzz/seeds/$$name || exit 1; \
	done

format:
	@clang-format -i $(SOURCES)

check-format:
	@clang-format --dry-run --Werror $(SOURCES)

# Clang 16, since the parser of clang 14 fails on the ranges of GCC 12's library. Any finding fails.
tidy: packages build/build.ninja
	run-clang-tidy-16 -clang-tidy-binary clang-tidy-16 -quiet -j $(JOBS) -p build \
	    '$(CURDIR)/(src|tests|bench)/'

clean:
	rm -rf build
