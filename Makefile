# Two commands for a newcomer: `make demo` (the main job) and `make test`.
SHELL := /bin/bash
PY312 := $(shell tools/python_for.sh 3.12)
PY313 := $(shell tools/python_for.sh 3.13 2>/dev/null)
WHEELHOUSE := build/wheelhouse
ASAN_DIR := build/asan
VENV312 := .venv312
VENV313 := .venv313
EXTRAS := test,browser,demo

.PHONY: demo test test-plain test-313 test-asan leakcheck bench bench-quick wheel venvs sysdeps clean

demo: $(VENV312)/.installed
	$(VENV312)/bin/python tools/demo.py $(ARGS)

test: sysdeps test-plain test-313 test-asan leakcheck bench-quick
	@echo "all test stages passed"

sysdeps:
	tools/ensure_sysdeps.sh

wheel: $(WHEELHOUSE)/.built
$(WHEELHOUSE)/.built: $(shell git ls-files strategy installer common CMakeLists.txt pyproject.toml 2>/dev/null)
	rm -rf $(WHEELHOUSE) && mkdir -p $(WHEELHOUSE)
	$(PY312) -m venv build/buildenv
	build/buildenv/bin/python -m pip install -q --upgrade pip
	build/buildenv/bin/python -m pip wheel -q --no-deps -w $(WHEELHOUSE) .
	touch $@

# The same abi3 wheel goes into both interpreters: $(call install_wheel,VENV,PYTHON)
define install_wheel
	test -x $(1)/bin/python || $(2) -m venv $(1)
	$(1)/bin/python -m pip install -q --upgrade pip
	$(1)/bin/python -m pip install -q --force-reinstall --no-deps $(WHEELHOUSE)/*.whl
	$(1)/bin/python -m pip install -q "$$(ls $(WHEELHOUSE)/*.whl)[$(EXTRAS)]"
	touch $(1)/.installed
endef

$(VENV312)/.installed: $(WHEELHOUSE)/.built
	$(call install_wheel,$(VENV312),$(PY312))

$(VENV313)/.installed: $(WHEELHOUSE)/.built
	$(call install_wheel,$(VENV313),$(PY313))

test-plain: $(VENV312)/.installed
	cd tests && ../$(VENV312)/bin/python -m pytest -q -p no:cacheprovider

test-313: $(VENV313)/.installed
	cd tests && ../$(VENV313)/bin/python -m pytest -q -p no:cacheprovider

# Sanitized build of both modules, loaded ahead of the installed wheel.
$(ASAN_DIR)/.built: $(shell git ls-files strategy installer common CMakeLists.txt 2>/dev/null) $(VENV312)/.installed
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_SANITIZE=ON \
	  -DPython_EXECUTABLE=$(PY312) -DCMAKE_LIBRARY_OUTPUT_DIRECTORY=$(CURDIR)/$(ASAN_DIR)/lib >/dev/null
	cmake --build $(ASAN_DIR) -j2 >/dev/null
	touch $@

test-asan: $(ASAN_DIR)/.built
	cd tests && TOLVANE_EXPECT_BUILD_DIR=$(CURDIR)/$(ASAN_DIR)/lib PYTHONPATH=$(CURDIR)/$(ASAN_DIR)/lib \
	  LD_PRELOAD="$$(g++ -print-file-name=libasan.so) $$(g++ -print-file-name=libubsan.so)" \
	  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  HYPOTHESIS_PROFILE=sanitized \
	  ../$(VENV312)/bin/python -m pytest -q -p no:cacheprovider -m "not browser"

leakcheck: $(VENV312)/.installed
	$(VENV312)/bin/python tests/leakcheck.py

bench: $(VENV312)/.installed
	$(VENV312)/bin/python bench/bench_analysis.py $(ARGS)

bench-quick: $(VENV312)/.installed
	$(VENV312)/bin/python bench/bench_analysis.py --quick

clean:
	rm -rf build $(VENV312) $(VENV313)
