# Set-up commands: `make run` builds the optimised tree and runs the main job;
# `make test` builds that tree and the sanitizer tree and runs every test.
JOBS ?= $(shell nproc)
CMAKE_COMMON = -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc
# Sanitizer trees: light optimisation and line tables only, which halves
# their build time and still gives reports file and line.
SANITIZED_FLAGS = -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"

.PHONY: deps run test fuzz fuzz-long build-release build-test build-fuzz bench-peer bench-peer-win bench-sockets bench-module bench-tls tsan-sockets tsan-page-engine tsan-cef-standin practice-screenshot clean

deps:
	tools/install-deps

# The release tree is what users build (g++, GNU ld); it holds the tests
# that drive its programs from the outside, and no GoogleTest suite.
build-release: deps
	cmake -S . -B build/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DHALVEX_TESTS=ON -DHALVEX_SUITES=OFF
	cmake --build build/release -j $(JOBS)

run: build-release
	tools/run-main-job build/release

# The README's picture of the practice application with its kind menu
# open, made by its X11 window case.
practice-screenshot: build-release
	tools/practice-screenshot build/release

# The script speed side by side with tclsh and lua5.4: ratios per workload.
bench-peer: build-release
	python3 bench/peer/run_peer.py build/release/platform/macos/halvex-mac

# halvex-win timed against halvex-mac in the same run.
bench-peer-win: build-release
	python3 bench/peer/run_peer.py build/release/platform/windows/halvex-win --baseline build/release/platform/macos/halvex-mac

# Bytecode handlers run by halvex-module against script handlers in the
# player: calls and register moves.
bench-module: build-release
	python3 bench/module/run_module.py build/release/tools/module/halvex-module build/release/platform/macos/halvex-mac

# The player's sockets side by side with socat and python3: ratios per workload.
bench-sockets: build-release
	python3 bench/network/run_sockets.py build/release/platform/macos/halvex-mac

# TLS fetches and ciphers side by side with curl and the openssl command.
bench-tls: build-release
	python3 bench/network/run_tls.py build/release/platform/macos/halvex-mac

# halvex-mac's socket select thread under ThreadSanitizer. It shares no code
# with the rest of the engine but the notification queue, so it builds alone.
tsan-sockets: deps
	mkdir -p build/tsan
	clang++ -std=c++20 -g -O1 -fsanitize=thread -I. tests/services/select_thread_tsan.cpp \
	  platform/macos/engine/mac_socket_select.cpp engine/core/notification_queue.cpp \
	  -lgtest -lgtest_main -pthread -o build/tsan/select_thread_tsan
	TSAN_OPTIONS=halt_on_error=1 build/tsan/select_thread_tsan

# The page engine's reader thread and requests under ThreadSanitizer, with
# its suite, against the page program of the sanitizer tree.
tsan-page-engine: build-test
	mkdir -p build/tsan
	clang++ -std=c++20 -g -O1 -fsanitize=thread -I. tests/browser/page_engine_test.cpp \
	  browser/page-standin/page_engine.cpp browser/page-standin/page_wire.cpp browser/page-standin/page_value.cpp \
	  platform/shared/child_fork.cpp platform/shared/framed_socket.cpp -DHALVEX_PAGE_PROGRAM_PATH=\"$(CURDIR)/build/test/platform/macos/webtrellis-cefprocess\" \
	  -DHALVEX_TEST_PYTHON=\"python3\" -DHALVEX_TEST_PEERS=\"$(CURDIR)/tests/support/peers\" \
	  -lgtest -lgtest_main -pthread -o build/tsan/page_engine_tsan
	TSAN_OPTIONS=halt_on_error=1 build/tsan/page_engine_tsan

# The CEF stand-in's UI thread, page engine and callers under
# ThreadSanitizer, built into one program with a client of its own.
tsan-cef-standin: build-test
	mkdir -p build/tsan
	clang++ -std=c++20 -g -O1 -fsanitize=thread -rdynamic -I. tests/browser/cef/standin_tsan.cpp \
	  browser/cef-standin/*.cpp browser/page-standin/page_engine.cpp browser/page-standin/page_wire.cpp \
	  browser/page-standin/page_value.cpp platform/shared/child_fork.cpp platform/shared/framed_socket.cpp \
	  -DHALVEX_PAGE_PROGRAM_PATH=\"$(CURDIR)/build/test/platform/macos/webtrellis-cefprocess\" \
	  -DHALVEX_TEST_PYTHON=\"python3\" -DHALVEX_TEST_PEERS=\"$(CURDIR)/tests/support/peers\" \
	  -lgtest -lgtest_main -pthread -ldl -o build/tsan/cef_standin_tsan
	TSAN_OPTIONS=halt_on_error=1 build/tsan/cef_standin_tsan

# One sanitizer tree, under clang, holds the suites, the benchmarks' smoke
# runs and the fuzz targets: the engine is compiled once for all of them
# (with the fuzzer's coverage hooks, which the suites' runs ignore).
build-test: deps
	cmake -S . -B build/test -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo $(SANITIZED_FLAGS) -DHALVEX_SANITIZE=ON -DHALVEX_FUZZ=ON
	cmake --build build/test -j $(JOBS)

build-fuzz: build-test

fuzz: build-test
	cd build/test && ctest -j $(JOBS) --output-on-failure -R '^fuzz\.'

# Every fuzz target for FUZZ_SECONDS each, JOBS at once; corpora grow under
# build/test/fuzz-long.
FUZZ_SECONDS ?= 600
fuzz-long: build-test
	tools/fuzz-long build/test $(FUZZ_SECONDS) $(JOBS)

# Both trees' tests. The release tree runs every test that drives a program
# from the outside (script, command-line, module, README and X11 cases)
# against the programs users build. The sanitizer tree runs every suite,
# benchmark smoke run and fuzz target, and the outside tests but the X11
# cases, the script topics' runs from generated stacks of each file version
# and the killed-saves case (label outside_only). One test more than there
# are cores runs at a time: some wait on real time (a sound playing, an X
# server starting) rather than compute.
# The leak checker does not intercept __tls_get_addr: the records it keeps of
# dynamic thread-local blocks (the movie libraries' threads make them) can
# give it a bogus range, whose scan then crashes its tracer at exit.
TEST_JOBS ?= $(shell expr $(JOBS) + 1)
TEST_SANITIZER_OPTIONS = ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0
test: build-release build-test
	status=0; \
	(cd build/release && ctest -j $(TEST_JOBS) --output-on-failure -L outside) || status=1; \
	(cd build/test && $(TEST_SANITIZER_OPTIONS) ctest -j $(TEST_JOBS) --output-on-failure -LE outside_only) || status=1; \
	exit $$status

clean:
	rm -rf build
