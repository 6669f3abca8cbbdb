# Two commands for a newcomer: `make demo` (the main job) and `make test`
# (everything CI runs); a developer's loop: `make check`.
SHELL := /bin/bash
PY312 := $(shell tools/python_for.sh 3.12)
PY313 := $(shell tools/python_for.sh 3.13 2>/dev/null)
WHEELHOUSE := build/wheelhouse
ASAN_DIR := build/asan
# The Windows wheel has its own folder: the recipes below install $(WHEELHOUSE)/*.whl.
WIN_BUILD := build/windows
WIN_WHEELHOUSE := build/wheelhouse-windows
VENV312 := .venv312
VENV313 := .venv313
EXTRAS := test,browser,demo,analysis
# The frozen host and the Windows binaries are checked once per run, on 3.12.
EXTRAS312 := $(EXTRAS),freeze,windows
# Our own builds fail on a warning; a user's `pip install .` does not.
STRICT := -DTOLVANE_WARNINGS_AS_ERRORS=ON
# What the wheel is built from; found on disk, so that a source archive
# without git history rebuilds too.
SOURCES := $(shell find rules strategy installer common analysis cmake stubs tolvane_pyinstaller \
  -type f -not -name '*.pyc') CMakeLists.txt

.PHONY: demo check check-build check-ready rules-check test test-plain test-313 test-asan test-windows test-wine wine-setup leakcheck bench \
  bench-quick wheel wheel-windows mingw venvs sysdeps clean

demo: $(VENV312)/.installed
	$(VENV312)/bin/python tools/demo.py $(ARGS)

test: sysdeps rules-check test-plain test-313 test-asan test-windows test-wine leakcheck bench-quick
	@echo "all test stages passed"

# The developer's loop: the modules built in place (build/check/lib, one
# CMake folder that rebuilds only what changed) and the Linux suite on 3.12
# against them on two workers, without the browser, the frozen host and the
# slow runs (make test runs those; `make check SLOW=1` adds the slow runs).
# From a clean tree the test venv is filled while the modules build, by the
# interpreter's own pip when it has one (a venv's own pip takes longer to set up
# than the rest). The build is -O1: a quicker compile, the same IEEE results
# (no contraction, no fast math).
CHECK_DIR := build/check
CHECK_ENV := build/checkenv
CHECK_EXTRAS = $(shell $(PY312) -c 'import tomllib; d = tomllib.load(open("pyproject.toml", "rb"))["project"]["optional-dependencies"]; print(" ".join(f"\"{r}\"" for r in d["test"] + d["analysis"] + d["check"]))')

$(CHECK_ENV)/.installed: pyproject.toml
	if $(PY312) -m pip --version >/dev/null 2>&1; then \
	  $(PY312) -m venv --clear --without-pip $(CHECK_ENV) && \
	  $(PY312) -m pip --python $(CHECK_ENV)/bin/python install -q $(CHECK_EXTRAS); \
	else \
	  $(PY312) -m venv --clear $(CHECK_ENV) && $(CHECK_ENV)/bin/python -m pip install -q $(CHECK_EXTRAS); \
	fi
	touch $@

$(CHECK_DIR)/CMakeCache.txt:
	cmake -S . -B $(CHECK_DIR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
	  $(STRICT) -DPython_EXECUTABLE=$(PY312) -DCMAKE_LIBRARY_OUTPUT_DIRECTORY=$(CURDIR)/$(CHECK_DIR)/lib >/dev/null

# The build's own make gets both cores, not a share of this make's jobs.
check-build: $(CHECK_DIR)/CMakeCache.txt
	env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL cmake --build $(CHECK_DIR) -j2 >/dev/null

check-ready: check-build $(CHECK_ENV)/.installed

check:
	@$(MAKE) --no-print-directory -j2 check-ready
	cd tests && TOLVANE_EXPECT_BUILD_DIR=$(CURDIR)/$(CHECK_DIR)/lib PYTHONPATH=$(CURDIR)/$(CHECK_DIR)/lib \
	  ../$(CHECK_ENV)/bin/python -m pytest -q -p no:cacheprovider -n 2 \
	  -m "not browser and not frozen$(if $(SLOW),, and not slow)"

# The rules stay free of the interpreter: no Python.h among their includes,
# and they build and play on their own with no Python include path.
rules-check:
	! grep -rnE '^\s*#\s*include\s*[<"](Python\.h|py_)' rules
	mkdir -p build
	$(CXX) -std=c++20 -Wall -Wextra -Werror -O1 -I . -I common tools/rules_alone.cpp -o build/rules_alone
	build/rules_alone

# Debian packages, installed when their command is missing.
DEBS_BROWSER := chromium chromedriver=chromium-driver
DEBS_MINGW := x86_64-w64-mingw32-g++-posix=g++-mingw-w64-x86-64-posix \
  x86_64-w64-mingw32-dlltool=binutils-mingw-w64-x86-64
DEBS_WINE := wine /usr/lib/wine/wine64=wine64 osslsigncode

sysdeps:
	tools/ensure_debs.sh $(DEBS_BROWSER)

wheel: $(WHEELHOUSE)/.built
$(WHEELHOUSE)/.built: $(SOURCES) pyproject.toml
	rm -rf $(WHEELHOUSE) && mkdir -p $(WHEELHOUSE)
	$(PY312) -m venv build/buildenv
	build/buildenv/bin/python -m pip install -q --upgrade pip
	build/buildenv/bin/python -m pip wheel -q --no-deps -C cmake.define.TOLVANE_WARNINGS_AS_ERRORS=ON -w $(WHEELHOUSE) .
	touch $@

# The same abi3 wheel goes into both interpreters: $(call install_wheel,VENV,PYTHON,EXTRAS)
define install_wheel
	test -x $(1)/bin/python || $(2) -m venv $(1)
	$(1)/bin/python -m pip install -q --upgrade pip
	$(1)/bin/python -m pip install -q --force-reinstall --no-deps $(WHEELHOUSE)/*.whl
	$(1)/bin/python -m pip install -q "$$(ls $(WHEELHOUSE)/*.whl)[$(3)]"
	touch $(1)/.installed
endef

$(VENV312)/.installed: $(WHEELHOUSE)/.built
	$(call install_wheel,$(VENV312),$(PY312),$(EXTRAS312))

$(VENV313)/.installed: $(WHEELHOUSE)/.built
	$(call install_wheel,$(VENV313),$(PY313),$(EXTRAS))

test-plain: $(VENV312)/.installed
	cd tests && ../$(VENV312)/bin/python -m pytest -q -p no:cacheprovider

test-313: $(VENV313)/.installed
	cd tests && ../$(VENV313)/bin/python -m pytest -q -p no:cacheprovider

# Sanitized build of the modules, loaded ahead of the installed wheel (the
# analysis package lands in $(ASAN_DIR)/lib/tolvane_analysis with its Python files).
# It takes the overflow checks of compilers without the GCC builtins, so that
# those are tested too.
$(ASAN_DIR)/.built: $(SOURCES) $(VENV312)/.installed
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_SANITIZE=ON $(STRICT) \
	  -DTOLVANE_PORTABLE_OVERFLOW=ON \
	  -DPython_EXECUTABLE=$(PY312) -DCMAKE_LIBRARY_OUTPUT_DIRECTORY=$(CURDIR)/$(ASAN_DIR)/lib >/dev/null
	cmake --build $(ASAN_DIR) -j2 >/dev/null
	touch $@

test-asan: $(ASAN_DIR)/.built
	cd tests && TOLVANE_EXPECT_BUILD_DIR=$(CURDIR)/$(ASAN_DIR)/lib PYTHONPATH=$(CURDIR)/$(ASAN_DIR)/lib \
	  LD_PRELOAD="$$(g++ -print-file-name=libasan.so) $$(g++ -print-file-name=libubsan.so)" \
	  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  HYPOTHESIS_PROFILE=sanitized TOLVANE_SANITIZED=1 \
	  ../$(VENV312)/bin/python -m pytest -q -p no:cacheprovider -m "not browser and not frozen"

# Windows x64 cross build against the stable ABI only, with the conversion
# warnings MSVC's /W4 reports, packed as a win_amd64 wheel. zig's clang (PyPI
# package ziglang) links the modules against the UCRT, the C runtime CPython
# itself uses; WIN_TOOLCHAIN=mingw builds with Debian's mingw-w64 instead
# (msvcrt.dll; `make clean` first when switching).
WIN_TOOLCHAIN ?= zig
ZIG_VENV := build/zigenv
ifeq ($(WIN_TOOLCHAIN),zig)
WIN_TOOLCHAIN_FILE := cmake/zig-x86_64-windows.cmake
WIN_TOOLS := $(ZIG_VENV)/.installed
else
WIN_TOOLCHAIN_FILE := cmake/mingw-w64-x86_64.cmake
WIN_TOOLS := mingw
endif

$(ZIG_VENV)/.installed:
	$(PY312) -m venv $(ZIG_VENV)
	$(ZIG_VENV)/bin/python -m pip install -q ziglang==0.17.1
	touch $@

mingw:
	tools/ensure_debs.sh $(DEBS_MINGW)

wheel-windows: $(WIN_WHEELHOUSE)/.built
$(WIN_WHEELHOUSE)/.built: $(SOURCES) tools/stable_abi_def.py tools/windows_wheel.py pyproject.toml | $(WIN_TOOLS)
	grep -qs "$(WIN_TOOLCHAIN_FILE)" $(WIN_BUILD)/CMakeCache.txt || rm -rf $(WIN_BUILD)
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/$(WIN_TOOLCHAIN_FILE) \
	  -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE=$(PY312) $(STRICT) -DTOLVANE_CONVERSION_WARNINGS=ON >/dev/null
	cmake --build $(WIN_BUILD) -j2 >/dev/null
	rm -rf $(WIN_WHEELHOUSE)
	$(PY312) tools/windows_wheel.py $(WIN_BUILD) $(WIN_WHEELHOUSE)
	touch $@

# What the wheel holds, and what each module exports and imports.
test-windows: $(WIN_WHEELHOUSE)/.built $(VENV312)/.installed
	cd tests && TOLVANE_WINDOWS_WHEELHOUSE=$(CURDIR)/$(WIN_WHEELHOUSE) \
	  ../$(VENV312)/bin/python -m pytest -q -p no:cacheprovider test_windows_wheel.py

# The suite on Windows CPython 3.12 x64 under Wine, on the cross-built wheel:
# set-up (cached in build/wine), the smoke test, then the whole of tests/.
WINE_PY := $(PY312) $(CURDIR)/tools/wine_python.py
wine-setup:
	@tools/ensure_debs.sh $(DEBS_WINE)
	@$(WINE_PY) setup

# The Windows run also compares tests/oracles/same_numbers.py's table with the Linux build's.
SAME_NUMBERS := build/same_numbers/linux.json
test-wine: wine-setup $(WIN_WHEELHOUSE)/.built $(VENV312)/.installed
	@$(WINE_PY) install $(WIN_WHEELHOUSE)/*.whl
	cd tests && $(WINE_PY) run --timeout 300 smoke.py
	$(VENV312)/bin/python tests/oracles/same_numbers.py $(SAME_NUMBERS)
	cd tests && TOLVANE_SAME_NUMBERS=$(CURDIR)/$(SAME_NUMBERS) $(WINE_PY) pytest -q -p no:cacheprovider

leakcheck: $(VENV312)/.installed
	$(VENV312)/bin/python tests/leakcheck.py

bench: $(VENV312)/.installed
	$(VENV312)/bin/python bench/bench_analysis.py $(ARGS)
	$(VENV312)/bin/python bench/bench_exact.py $(ARGS)

bench-quick: $(VENV312)/.installed
	$(VENV312)/bin/python bench/bench_analysis.py --quick
	$(VENV312)/bin/python bench/bench_exact.py --quick

clean:
	rm -rf build $(VENV312) $(VENV313)
