# Thin wrapper over CMake presets; every target installs what it needs first.
.PHONY: deps test-deps build run test headless release bench screenshot clean format format-check sanitize tidy tidy-only fuzz-smoke
.PHONY: package package-check install-test

# Compiles go through ccache where it is installed (install-deps installs it). Paths are taken relative
# to the checkout and the build folder is not hashed, so `make test`'s headless build takes the default
# build's objects of the same core files instead of compiling them again.
CCACHE := $(shell command -v ccache 2>/dev/null)
LAUNCHER := $(if $(CCACHE),-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

deps:
	@scripts/install-deps.sh

# What only the tests need (Slurm, munge, GNU parallel) on top: `make run` does not install it.
test-deps:
	@scripts/install-deps.sh --test

build: deps
	cmake --preset default $(LAUNCHER)
	cmake --build --preset default

run: build
	build/bin/glimmerpick

# The screenshot tool is left out of the default build; it is built here so that it cannot rot.
test: test-deps build
	cmake --build --preset default --target glimmerpick_screenshots
	ctest --preset default
	cmake --preset headless $(LAUNCHER)
	cmake --build --preset headless

# The whole suite under ASan + UBSan, then the threaded test programs under TSan (the script says how
# they overlap). The widget tests stay out of TSan: the threads they start are the engine's and the
# app's, covered there, and a TSan build of the widgets would add minutes to CI.
sanitize: test-deps
	scripts/sanitize.sh

# Core and command line alone, no widgets.
headless: deps
	cmake --preset headless $(LAUNCHER)
	cmake --build --preset headless

release: deps
	cmake --preset release $(LAUNCHER)
	cmake --build --preset release

bench: release
	build-release/bin/bench_load_urls
	build-release/bin/bench_collector
	build-release/bin/bench_fetch
	build-release/bin/bench_engine_handoff 100000
	build-release/bin/bench_window_run
	build-release/bin/bench_window_load
	bench/e2e/run.sh
	bench/realpages/run.sh
	bench/merge/run.sh

# The README's picture of the main window after a run (Xvfb, a local web server).
screenshot: build
	scripts/screenshot.sh

# clang-tidy over the core libraries (.clang-tidy), from the default build's compile commands;
# any finding fails.
TIDY_DIRS := text fetch collector results library engine app
tidy: build
	$(MAKE) --no-print-directory tidy-only
# The same over a build that is already there (CI runs it beside the test suite).
tidy-only:
	run-clang-tidy -p build -j2 -quiet $(foreach d,$(TIDY_DIRS),'$(CURDIR)/src/$(d)/.*\.cpp$$')

# The collector's fuzz target for a minute, from a copy of the checked-in corpus (libFuzzer adds to
# it) and with its findings kept outside the checkout.
fuzz-smoke: deps
	cmake --preset fuzz $(LAUNCHER)
	cmake --build --preset fuzz --target fuzz_collector
	work=$$(mktemp -d) && mkdir "$$work/corpus" && cp fuzz/corpus/* "$$work/corpus" && \
	if build-fuzz/bin/fuzz_collector -max_total_time=60 -timeout=30 -report_slow_units=1000000 \
		-artifact_prefix="$$work/" -dict=fuzz/collector.dict "$$work/corpus"; \
	then rm -rf "$$work"; else echo "fuzz-smoke: the failing input is kept in $$work"; exit 1; fi

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

format-check:
	clang-format --dry-run -Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-release build-headless build-asan build-tsan build-fuzz

# The Debian package (build/glimmerpick_VERSION_amd64.deb) from the default build, its checks
# (lintian, desktop-file-validate, appstreamcli), and installing it into a fresh Debian 12 root.
package: build
	cmake --build --preset default --target package
package-check: package
	scripts/package-check.sh build/glimmerpick_*_amd64.deb
install-test: package
	scripts/install-test.sh build/glimmerpick_*_amd64.deb
