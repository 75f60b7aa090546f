# Entry points: `make test` and `make run` set up a fresh Debian machine.
JOBS        ?= $(shell nproc)
BUILD       ?= build
BUILD_SAN   ?= build-san
BUILD_FUZZ  ?= build-fuzz
BUILD_TSAN  ?= build-tsan
FUZZ_SECONDS ?= 180
CMAKE_FLAGS ?=
# The test binaries whose code runs on several threads at once, the
# connection layer's among them (Crypto++'s headers are included through
# platform/crypto/CryptoPP.h, which silences g++'s -Werror=tsan on them).
TSAN_TESTS  ?= test_sys_timer test_sys_task test_bus_broker test_bus_broker_requests test_sys_trace test_sys_xml \
               test_platform_rpc test_ticker_feed test_platform_events test_platform_asyncselect \
               test_platform_threadtimer test_platform_spawn test_platform_com_runtime test_platform_comclass test_tools_rtdclient \
               test_sys_connection test_bus_remote_links test_bus_remote_proxy test_bus_remote_iplist test_bus_remote_guard test_bus_remote_order \
               test_bus_local_acceptor test_bus_local test_app_wyvcomapi test_app_wyvcomapi_link test_app_wyvcomapi_views test_app_wyvcomapi_views_subscriber \
               test_dom_marketcache test_dom_market_manager test_dom_market_status test_dom_news
# One compiler cache for every build; paths below the checkout count as the
# same in any clone, so a fresh clone starts warm.
export CCACHE_BASEDIR ?= $(CURDIR)
# Debug builds would otherwise hash the build folder into every entry, so a
# fresh clone (as CI makes) never hit the cache.
export CCACHE_NOHASHDIR ?= 1
# The test files compile with a precompiled header, which the cache otherwise
# refuses to store: every test object was compiled afresh in every clone.
export CCACHE_SLOPPINESS ?= pch_defines,time_macros

.PHONY: all deps configure build install test test-twice test-sanitize tidy tidy-changed test-tsan soak fuzz bench bench-compile bench-compare format format-check run run-com run-kvhub run-dealing clean

all: build

deps:
	@scripts/install-deps

BUILD_BENCH ?= build-bench

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DWYV_BENCH=ON -DWYV_BENCH_IN_ALL=OFF $(CMAKE_FLAGS)

configure: $(BUILD)/build.ninja

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

# The programs, tools and shared libraries into PREFIX/bin and PREFIX/lib;
# they run from there without the build tree. Only what is installed is
# built (the target wyv_installed): no test, fuzzer or benchmark.
PREFIX ?= /usr/local
install: deps configure
	cmake --build $(BUILD) -j $(JOBS) --target wyv_installed
	cmake --install $(BUILD) --prefix $(PREFIX)

# TEST_TWICE=1 runs the suite twice at once instead, as CI does.
test: build
ifeq ($(TEST_TWICE),)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
else
	scripts/test-twice $(BUILD) $(JOBS)
endif

# Two runs of the whole suite at once must both pass: no test may share a
# port, socket, file or setting with another.
test-twice: build
	scripts/test-twice $(BUILD) $(JOBS)

# The sanitizers' build is clang's, so that clang builds the whole tree with
# the same warnings as errors and its thread-safety analysis (the g++ builds
# are the plain and the TSan ones).
$(BUILD_SAN)/build.ninja: | deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_SAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWYV_SANITIZE=ON \
	      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
	      -DWYV_BENCH=OFF $(CMAKE_FLAGS)

test-sanitize: deps $(BUILD_SAN)/build.ninja
	cmake --build $(BUILD_SAN) -j $(JOBS)
	cd $(BUILD_SAN) && ASAN_OPTIONS=detect_leaks=1:allow_user_segv_handler=1 \
	    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    ctest --output-on-failure -j $(JOBS)

# clang-tidy with the checks in .clang-tidy, on the sanitizer build's compile
# commands (built first: the sources include its generated headers). `tidy`
# checks every source; `tidy-changed` only those changed since TIDY_BASE
# (and those beside a changed header), which CI runs.
TIDY_BASE ?= HEAD~1
tidy: deps $(BUILD_SAN)/build.ninja
	cmake --build $(BUILD_SAN) -j $(JOBS)
	scripts/tidy $(BUILD_SAN) --jobs $(JOBS)

tidy-changed: deps $(BUILD_SAN)/build.ninja
	cmake --build $(BUILD_SAN) -j $(JOBS)
	scripts/tidy $(BUILD_SAN) --jobs $(JOBS) --changed $(TIDY_BASE)

$(BUILD_TSAN)/build.ninja: | deps
	cmake -S . -B $(BUILD_TSAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWYV_TSAN=ON \
	      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
	      -DWYV_BENCH=OFF $(CMAKE_FLAGS)

test-tsan: deps $(BUILD_TSAN)/build.ninja
	cmake --build $(BUILD_TSAN) -j $(JOBS) --target $(TSAN_TESTS)
	@# Processor faults become exceptions thrown from the signal handler on
	@# purpose, so calls that are unsafe in a signal handler are not reported.
	cd $(BUILD_TSAN) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=0:suppressions=$(CURDIR)/tests/tsan.supp \
	    ctest --output-on-failure -j $(JOBS) -R '^($(shell echo $(TSAN_TESTS) | tr ' ' '|'))$$'

# The gateway's soak: 1,000 local clients at once, three rounds, the
# service's link lost between them, and crowds past the gateway's ceiling
# (scripts/soak; a quarter of an hour, not in CI).
soak: deps configure
	scripts/soak $(BUILD) $(JOBS)

$(BUILD_FUZZ)/build.ninja: | deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      -DWYV_FUZZ=ON -DWYV_BENCH=OFF -DWYV_TESTS=OFF $(CMAKE_FLAGS)

fuzz: deps $(BUILD_FUZZ)/build.ninja
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target wyv_fuzzers
	scripts/run-fuzzers $(BUILD_FUZZ) $(FUZZ_SECONDS) $(JOBS)

$(BUILD_BENCH)/build.ninja: | deps
	cmake -S . -B $(BUILD_BENCH) -G Ninja -DWYV_TESTS=OFF $(CMAKE_FLAGS)

# Every benchmark with BENCH_REPETITIONS repetitions, its JSON into BENCH_OUT
# (default: a new temporary folder, named at the end).
BENCH_REPETITIONS ?= 3
BENCH_OUT ?=
bench: deps $(BUILD_BENCH)/build.ninja
	cmake --build $(BUILD_BENCH) -j $(JOBS)
	BENCH_REPETITIONS=$(BENCH_REPETITIONS) scripts/run-benches $(BUILD_BENCH) $(BENCH_OUT)

# Compiles every benchmark against the libraries the suite's build made (CI:
# a benchmark that no longer builds shows at once, not at its next run).
bench-compile: deps configure
	cmake -S . -B $(BUILD) -DWYV_BENCH=ON -DWYV_BENCH_IN_ALL=OFF > /dev/null
	cmake --build $(BUILD) -j $(JOBS) --target wyv_benches

# One program's rows against their baselines (bench/pairs.txt), N rounds
# interleaved, on the cores CPUS (e.g. 8-11) when given; BENCH_ARGS go to the
# program (e.g. --benchmark_min_time=0.1).
N ?= 5
CPUS ?=
BENCH_ARGS ?=
bench-compare: deps $(BUILD_BENCH)/build.ninja
	@test -n "$(BENCH)" || { echo "usage: make bench-compare BENCH=bench_gateway [FILTER=Fanout] [N=5] [CPUS=8-11]" >&2; exit 2; }
	cmake --build $(BUILD_BENCH) -j $(JOBS) --target $(BENCH)
	scripts/bench-compare $(BUILD_BENCH) $(BENCH) --filter '$(FILTER)' --rounds $(N) \
	    $(if $(CPUS),--cpus $(CPUS)) $(if $(BENCH_OUT),--out $(BENCH_OUT)) -- $(BENCH_ARGS)

format: deps
	scripts/format

format-check: deps
	scripts/format --check

# The gateway end to end: wyvsim, WyvClient against it and wyvcli in the
# foreground (scripts/run says what it starts and where its logs go).
run: deps configure
	scripts/run $(BUILD) $(JOBS)

run-com: deps configure
	scripts/run-com $(BUILD) $(JOBS)

run-kvhub: deps configure
	scripts/run-kvhub $(BUILD) $(JOBS)

# The dealing chain: kolsim behind nginx with a certificate of the run's own,
# and ostrhost running Ostrapi, Kolapi and Zd through a short script.
run-dealing: deps configure
	scripts/run-dealing $(BUILD) $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_TSAN) $(BUILD_FUZZ) $(BUILD_BENCH)
