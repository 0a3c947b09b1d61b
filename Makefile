# The two commands a newcomer needs: `make run` and `make test`.
BUILD      ?= build
TEST_BUILD ?= build-test
WIN_BUILD  ?= build-test-windows
WINDOWS_BUILD ?= build-windows
JOBS       ?= $(shell nproc)

.PHONY: run build test deps bench format clean fuzz asan tsan windows

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELLVANE_BUILD_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  report="$(abspath $(BUILD))/runtime-check.json"; \
	  echo "Brak ekranu: zamiast okna uruchamiam autotest programu (bez wysyłki, bez Twoich danych)."; \
	  QT_QPA_PLATFORM=offscreen ./$(BUILD)/bin/tellvane --runtime-check "$$report"; code=$$?; \
	  echo "Raport autotestu: $$report"; \
	  if [ $$code -eq 0 ]; then echo "Wynik: OK"; else echo "Wynik: BŁĄD (kod $$code), szczegóły w raporcie."; fi; \
	  exit $$code; \
	fi; \
	./$(BUILD)/bin/tellvane

# Builds from scratch in its own folders: the Windows security layer with MinGW (run under Wine),
# then everything for Linux; CTest runs both and prints its summary last.
test: deps
	rm -rf $(TEST_BUILD) $(WIN_BUILD)
	cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DTELLVANE_WERROR=ON
	cmake --build $(WIN_BUILD) -j $(JOBS)
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTELLVANE_WERROR=ON \
	  -DTELLVANE_WINDOWS_BUILD_DIR=$(abspath $(WIN_BUILD))
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole program for 64-bit Windows, tested under Wine, and its installer:
#   1. the cross toolchain from Debian's source packages, unless cached (scripts/windows-toolchain.sh)
#   2. tellvane_help_pdf for this machine, which makes the help PDFs the Windows build ships
#   3. tellvane.exe, tellvane-cli.exe and the test programs; the test suite under Wine
#   4. $(WINDOWS_BUILD)/Tellvane-<version>-x64-setup.exe, installed, checked and uninstalled under Wine
#   5. pictures of every page in $(WINDOWS_BUILD)/test-output/ui-windows/
windows: deps
	JOBS=$(JOBS) bash scripts/windows-toolchain.sh
	cmake -S . -B $(WINDOWS_BUILD)/host-tools -G Ninja -DCMAKE_BUILD_TYPE=Release -DTELLVANE_BUILD_TESTS=OFF
	cmake --build $(WINDOWS_BUILD)/host-tools -j $(JOBS) --target tellvane_help_pdf
	@# A new toolchain (the script changed) lives in a new folder: every path the build found in
	@# the old one must be looked up again.
	prefix=$$(bash scripts/windows-toolchain.sh --prefix); \
	grep -qxF "TELLVANE_WINDOWS_PREFIX:PATH=$$prefix" $(WINDOWS_BUILD)/CMakeCache.txt 2>/dev/null || \
	  rm -f $(WINDOWS_BUILD)/CMakeCache.txt; \
	cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTELLVANE_WERROR=ON \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DTELLVANE_WINDOWS_PREFIX:PATH=$$prefix \
	  -DTELLVANE_HELP_PDF_TOOL=$(abspath $(WINDOWS_BUILD))/host-tools/tools/tellvane_help_pdf
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	cd $(WINDOWS_BUILD) && ctest --output-on-failure -j $(JOBS)
	cmake --build $(WINDOWS_BUILD) --target windows_installer
	bash scripts/windows-installer-test.sh $(WINDOWS_BUILD)
	bash scripts/windows-grabs.sh $(WINDOWS_BUILD)

bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTELLVANE_BUILD_TESTS=OFF -DTELLVANE_BUILD_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	bash bench/run.sh build-bench

# Every fuzz target for FUZZ_SECONDS each, FUZZ_PARALLEL at once; longer: make fuzz FUZZ_SECONDS=600
FUZZ_SECONDS  ?= 30
FUZZ_PARALLEL ?= 4
fuzz: deps
	cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTELLVANE_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	bash fuzz/run.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_PARALLEL)

# The whole suite under AddressSanitizer + UndefinedBehaviorSanitizer.
asan: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTELLVANE_WERROR=ON \
	  -DTELLVANE_SANITIZE=address
	cmake --build build-asan -j $(JOBS)
	bash tests/sanitizers/run.sh build-asan address -j $(JOBS)

# The tests that run the worker thread, background jobs, the sign-in listener's job or the
# store from several threads, under ThreadSanitizer.
TSAN_TESTS ?= worker_test worker_smtp_test dispatch_test concurrency_test render_test oauth_listener_test \
  google_oauth_test window_test account_test launch_test history_page_test \
  campaign_journey_test startup_test
empty :=
space := $(empty) $(empty)
tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTELLVANE_WERROR=ON \
	  -DTELLVANE_SANITIZE=thread
	cmake --build build-tsan -j $(JOBS) --target $(TSAN_TESTS)
	bash tests/sanitizers/run.sh build-tsan thread -j $(JOBS) -R '^($(subst $(space),|,$(strip $(TSAN_TESTS))))$$'

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(WIN_BUILD) $(WINDOWS_BUILD) build-bench
