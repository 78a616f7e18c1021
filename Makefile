# Quintara: `make demo` plays a live run at the simulated table; `make test` runs every test.
# Both set up what they need first: Debian packages (when run as root) and a local venv.

SHELL := /bin/bash
PYTHON ?= python3
VENV := .venv
VPY := $(VENV)/bin/python
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD := build
CMAKE := $(VENV)/bin/cmake
CMAKE_COMMON := -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja) -DQUINTARA_BUILD_MODULES=OFF
CPP_SOURCES = $(shell git ls-files '*.cpp' '*.hpp' 2>/dev/null)

# Debian packages: what each is for, and the file that shows it is installed.
# The last four are the Windows stage's: the cross compiler, Wine, and zlib for mingw-w64.
SYSTEM_PACKAGES := libgtest-dev clang clang-format libclang-rt-14-dev chromium chromium-driver \
                   locales libeigen3-dev g++-mingw-w64-x86-64-posix wine wine64 libz-mingw-w64-dev
SYSTEM_FILES := /usr/include/gtest/gtest.h /usr/bin/clang++ /usr/bin/clang-format \
                /usr/bin/chromium /usr/bin/chromedriver /usr/share/i18n/locales/en_US \
                /usr/share/eigen3/cmake/Eigen3Config.cmake \
                /usr/bin/x86_64-w64-mingw32-g++-posix /usr/bin/wine /usr/lib/wine/wine64 \
                /usr/x86_64-w64-mingw32/lib/libz.a

.PHONY: demo test system-deps venv install format-check cpp-test cpp-asan cpp-tsan py-test \
        bench stat fuzz clean lint pictures stubtest serve faults-lib faults windows-test \
        windows-python windows-wheel windows-site windows-cpp-test windows-py-test

demo: install
	$(VENV)/bin/quintara play --out artifacts/demo $(DEMO_ARGS)

test: system-deps install format-check lint cpp-test cpp-asan cpp-tsan stubtest py-test windows-test

system-deps:
	@missing=""; for f in $(SYSTEM_FILES); do [ -e "$$f" ] || missing="$$missing $$f"; done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing Debian packages: $(SYSTEM_PACKAGES)"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $(SYSTEM_PACKAGES); \
	  else \
	    echo "Missing:$$missing"; \
	    echo "Install these Debian packages first (as root): $(SYSTEM_PACKAGES)"; exit 1; \
	  fi; \
	fi

$(VENV)/.ready: requirements-dev.txt
	$(PYTHON) -m venv $(VENV)
	$(VPY) -m pip install -q --upgrade pip
	$(VPY) -m pip install -q -r requirements-dev.txt
	touch $@

venv: $(VENV)/.ready

install: venv
	$(VPY) -m pip install -q --no-build-isolation --force-reinstall --no-deps .

format-check: system-deps
	clang-format --dry-run --Werror $(CPP_SOURCES)

cpp-test: venv system-deps
	$(CMAKE) -S . -B $(BUILD)/test $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DQUINTARA_BUILD_TESTS=ON
	$(CMAKE) --build $(BUILD)/test -j $(JOBS)
	$(VENV)/bin/ctest --test-dir $(BUILD)/test --output-on-failure -j $(JOBS)

cpp-asan: venv system-deps
	$(CMAKE) -S . -B $(BUILD)/asan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUINTARA_BUILD_TESTS=ON -DQUINTARA_SANITIZE=address,undefined
	$(CMAKE) --build $(BUILD)/asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  $(VENV)/bin/ctest --test-dir $(BUILD)/asan --output-on-failure -j $(JOBS)

# ThreadSanitizer over the engine's concurrency test: host threads estimating at once.
cpp-tsan: venv system-deps
	$(CMAKE) -S . -B $(BUILD)/tsan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUINTARA_BUILD_TESTS=ON -DQUINTARA_WITH_INSTALLER=OFF -DQUINTARA_SANITIZE=thread
	$(CMAKE) --build $(BUILD)/tsan -j $(JOBS) --target engine_tests
	TSAN_OPTIONS=halt_on_error=1 $(BUILD)/tsan/tests/cpp/engine/engine_tests --gtest_filter='SpinStream.ServesConcurrentEstimatesAndRuns'

# The Windows stage: both modules cross-built for win_amd64 with mingw-w64, and their suites
# run under Wine: the GoogleTest suites as .exe, the pytest suites in a Windows CPython 3.11
# that tools/windows/build_interpreter.py builds once from Debian's source into
# $(BUILD)/windows/python, with the Windows wheel and pytest's win_amd64 wheels installed.
# Wine fails to start a program whose stdout or stderr is a file: its output goes through
# a pipe.
WINDOWS := $(BUILD)/windows
WIN_PYTHON := $(WINDOWS)/python
WIN_SITE := $(WINDOWS)/site
WIN_TOOLCHAIN := $(abspath cmake/toolchains/mingw-w64-x86_64.cmake)
WINE := WINEPREFIX=$(abspath $(WINDOWS)/wineprefix) WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wine
WIN_GTEST_SUITES := engine/engine_tests installer/installer_tests
WIN_PYTEST_SUITES := tests/python/engine tests/python/installer

# The interpreter, and what it is under Wine: the platform, its line end and text encoding,
# and the extension modules the suites may import.
WIN_PYTHON_CHECK := import sys, os, locale, zlib, unicodedata, _socket, select, pyexpat, _asyncio; \
  print(sys.version.split()[0], sys.platform, repr(os.linesep), locale.getpreferredencoding())
windows-python: venv system-deps
	$(VPY) tools/windows/build_interpreter.py --work $(WINDOWS) --jobs $(JOBS)
	set -o pipefail; $(WINE) $(WIN_PYTHON)/python.exe -c "$(WIN_PYTHON_CHECK)" 2>&1 | cat

windows-wheel: windows-python
	rm -rf $(WINDOWS)/dist
	SETUPTOOLS_EXT_SUFFIX=.cp311-win_amd64.pyd _PYTHON_HOST_PLATFORM=win-amd64 \
	  $(VPY) -m pip wheel -q --no-build-isolation --no-deps -w $(WINDOWS)/dist . \
	  -Cbuild-dir=$(WINDOWS)/wheel-build -Cbuild.tool-args=-j$(JOBS) \
	  -Ccmake.define.CMAKE_TOOLCHAIN_FILE=$(WIN_TOOLCHAIN) \
	  -Ccmake.define.Python_INCLUDE_DIR=$(abspath $(WIN_PYTHON))/include \
	  -Ccmake.define.Python_LIBRARY=$(abspath $(WIN_PYTHON))/libs/libpython311.dll.a \
	  -Ccmake.define.Python_SOABI=cp311-win_amd64 \
	  -Ccmake.define.QUINTARA_WITH_ENGINE=ON -Ccmake.define.QUINTARA_WITH_INSTALLER=ON

# pytest and what it needs for Windows from PyPI's win_amd64 wheels, beside the wheel; numpy
# for the test of its scalars, at 1.26 (numpy 2 calls a C runtime function Wine 8 lacks).
# hypothesis for the installer's differential tests, at the venv's version.
WIN_WHEELS := pytest==$$($(VPY) -c 'import pytest; print(pytest.__version__)') colorama numpy==1.26.4 \
  hypothesis==$$($(VPY) -c 'import hypothesis; print(hypothesis.__version__)')
windows-site: windows-wheel
	$(VPY) -m pip download -q --dest $(WINDOWS)/wheels --platform win_amd64 --only-binary=:all: \
	  --python-version 3.11 $(WIN_WHEELS)
	rm -rf $(WIN_SITE)
	$(VPY) -m pip install -q --target $(WIN_SITE) --platform win_amd64 --only-binary=:all: \
	  --python-version 3.11 --no-index --find-links $(WINDOWS)/wheels $(WIN_WHEELS) \
	  $(WINDOWS)/dist/quintara-*-cp311-cp311-win_amd64.whl

windows-cpp-test: windows-python
	$(CMAKE) -S . -B $(WINDOWS)/tests $(CMAKE_COMMON) -Wno-dev -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(WIN_TOOLCHAIN) -DQUINTARA_BUILD_TESTS=ON \
	  -DQUINTARA_WITH_ENGINE=ON -DQUINTARA_WITH_INSTALLER=ON
	$(CMAKE) --build $(WINDOWS)/tests -j $(JOBS)
	@set -o pipefail; for suite in $(WIN_GTEST_SUITES); do \
	  echo "== under Wine: $$suite.exe"; \
	  $(WINE) $(WINDOWS)/tests/tests/cpp/$$suite.exe --gtest_brief=1 2>&1 | cat || exit 1; \
	done

windows-py-test: windows-site
	set -o pipefail; PYTHONPATH=$(abspath $(WIN_SITE)) $(WINE) $(WIN_PYTHON)/python.exe \
	  -m pytest -p no:cacheprovider $(WIN_PYTEST_SUITES) 2>&1 | cat

windows-test: windows-cpp-test windows-py-test

# The pictures in docs/, drawn again by the commands that the command guide shows.
PICTURE_RUN := 1 100 20 100
pictures: install
	QUINTARA_HEADLESS=1 $(VENV)/bin/quintara odds $(PICTURE_RUN) --seed 2024 --plot docs/odds_1_100_20_100.png
	QUINTARA_HEADLESS=1 $(VENV)/bin/quintara odds $(PICTURE_RUN) --table-max 8 --la-partage --seed 2024 \
	  --plot docs/odds_1_100_20_100_max8_la_partage.png
	$(VENV)/bin/quintara best-unit --units 0.1,0.2,0.5,1,2,5 100 20 100 --seed 7 \
	  --plot docs/best_unit_100_20_100.png
	$(VENV)/bin/quintara map --units 0.5,1,2,5 --goals 10,20,40 100 100 --table-max 20 --la-partage \
	  --plot docs/map_100_100_max20_la_partage.png
	$(VENV)/bin/quintara compare $(PICTURE_RUN) --table-max 20 --la-partage --seed 1 \
	  --plot docs/compare_1_100_20_100_max20_la_partage.png
	rm -rf $(BUILD)/pictures
	QUINTARA_HEADLESS=1 $(VENV)/bin/quintara play --out $(BUILD)/pictures --seed 381 --la-partage \
	  --table-max 8 --speed 0 --no-window
	cp $(BUILD)/pictures/charts/run-1.png docs/demo_chart.png
	$(VENV)/bin/quintara play --out $(BUILD)/pictures --runs 10000 --seed 1 --la-partage --table-max 8
	cp $(BUILD)/pictures/batches/batch-1.png docs/batch_histogram.png

# The Python checks: ruff's lint and format check, then mypy, with settings in pyproject.toml.
lint: install
	$(VENV)/bin/ruff check .
	$(VENV)/bin/ruff format --check .
	$(VENV)/bin/mypy

# The modules' stubs against the built modules, with no allow-list. Importing the engine
# binds the scripted fake host; the installer's load, which runs on import, is pointed
# at an empty folder of its own instead of the folder beside its library.
STUBBED_MODULES := Quintara Add_strategy_Quintara quintara_cli._odds quintara_host_protocols
stubtest: install
	@pages=$$(mktemp -d) && cd $$pages && \
	PYTHONPATH=$(abspath tests/python/engine/fake_host) $(abspath $(VPY)) -c \
	  'import runpy, sys; sys._MEIPASS = "."; runpy.run_module("mypy.stubtest", run_name="__main__")' \
	  $(STUBBED_MODULES); status=$$?; rm -rf "$$pages"; exit $$status

py-test: install system-deps faults-lib
	QUINTARA_FAULT_LIBRARY=$(abspath $(FAULT_LIBRARY)) $(VENV)/bin/pytest tests/python

# The LD_PRELOAD library of the fault-injection suite (Linux), built by the project's CMake.
FAULT_LIBRARY := $(BUILD)/faults/tests/faults/libquintara_faults.so
faults-lib: venv
	$(CMAKE) -S . -B $(BUILD)/faults $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release \
	  -DQUINTARA_WITH_ENGINE=OFF -DQUINTARA_WITH_INSTALLER=OFF -DQUINTARA_BUILD_FAULTS=ON
	$(CMAKE) --build $(BUILD)/faults -j $(JOBS) --target quintara_faults

# The long fault sweep: every file call of one installer load (four ways of writing) and
# of one `quintara play` close, each made to fail with every errno of the list, return
# short, or kill the process; prints the figures that docs/figures.md quotes.
faults: install faults-lib
	$(VPY) tests/python/faults/fault_sweep.py --library $(FAULT_LIBRARY) --full --jobs $(JOBS)

# The benchmarks docs/figures.md quotes, each pinned to one core (the last one unless BENCH_CPU
# says otherwise), beside the build of the commit BASELINE, which is built once into
# $(BUILD)/baseline-BASELINE.
BASELINE ?= 1be66a2
BENCH_CPU ?= $(shell echo $$(( $$(nproc --all 2>/dev/null || echo 1) - 1 )))
BASELINE_SITE := $(BUILD)/baseline-$(BASELINE)/site
PIN := taskset -c $(BENCH_CPU)

$(BASELINE_SITE): | venv
	rm -rf $(BUILD)/baseline-$(BASELINE) && mkdir -p $(BUILD)/baseline-$(BASELINE)/src
	git archive $(BASELINE) | tar -x -C $(BUILD)/baseline-$(BASELINE)/src
	$(VPY) -m pip install -q --no-build-isolation --no-deps --target $@.partial \
	  $(BUILD)/baseline-$(BASELINE)/src
	mv $@.partial $@

bench: install $(BASELINE_SITE)
	$(CMAKE) -S . -B $(BUILD)/bench $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DQUINTARA_BUILD_BENCH=ON
	$(CMAKE) --build $(BUILD)/bench -j $(JOBS)
	$(CMAKE) -S $(BUILD)/baseline-$(BASELINE)/src -B $(BUILD)/baseline-$(BASELINE)/bench $(CMAKE_COMMON) \
	  -DCMAKE_BUILD_TYPE=Release -DQUINTARA_BUILD_BENCH=ON
	$(CMAKE) --build $(BUILD)/baseline-$(BASELINE)/bench -j $(JOBS)
	@for b in $(BUILD)/bench/bench/*_bench; do \
	  echo "== $(PIN) $$b"; $(PIN) $$b; \
	  old=$(BUILD)/baseline-$(BASELINE)/bench/bench/$$(basename $$b); \
	  if [ -x $$old ]; then echo "== the same on $(BASELINE): $(PIN) $$old"; $(PIN) $$old; fi; \
	done
	@for b in bench/*.py; do \
	  [ "$$b" = bench/timings.py ] && continue; \
	  args=""; [ "$$b" = bench/analysis_from_python.py ] && args="--baseline $(BASELINE_SITE)"; \
	  echo "== $(PIN) $(VPY) $$b $$args"; $(PIN) $(VPY) $$b $$args || exit 1; \
	done

# The long statistical checks of the estimate and its wheel: the checks that `make test`
# runs in seconds, on some 5 x 10^8 runs and 10^8 results (a minute at most), once on each
# wheel kernel: the widest this processor runs, then AVX2, then the portable one.
stat: venv system-deps
	$(CMAKE) -S . -B $(BUILD)/test $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DQUINTARA_BUILD_TESTS=ON
	$(CMAKE) --build $(BUILD)/test -j $(JOBS) --target engine_tests
	@for kernel in "" QUINTARA_NO_AVX512=1 QUINTARA_NO_AVX2=1; do \
	  echo "== wheel kernel: $${kernel:-the widest}"; \
	  env $$kernel QUINTARA_LONG_STATISTICS=1 $(BUILD)/test/tests/cpp/engine/engine_tests \
	    --gtest_filter='*Statistics*' || exit 1; \
	done

fuzz: venv system-deps
	$(CMAKE) -S . -B $(BUILD)/fuzz $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DQUINTARA_BUILD_FUZZ=ON -DQUINTARA_WITH_ENGINE=OFF \
	  -DQUINTARA_BUILD_TESTS=OFF
	$(CMAKE) --build $(BUILD)/fuzz -j $(JOBS) --target installer_text_fuzzer
	mkdir -p $(BUILD)/fuzz/corpus
	$(BUILD)/fuzz/installer/fuzz/installer_text_fuzzer -max_total_time=$${FUZZ_SECONDS:-30} -max_len=20000 $(BUILD)/fuzz/corpus

clean:
	rm -rf $(BUILD) artifacts

# The host's page for a simulated table, live: open the URL it prints.
serve: install
	$(VENV)/bin/quintara serve --out artifacts/serve $(SERVE_ARGS)
