# The two commands a user needs: `make run` and `make test`.

TEST_DIR    := build/test
RELEASE_DIR := build/release
PROGRAM_DIR := $(RELEASE_DIR)/program
JOBS        := $(shell nproc)
# The tests' own folders: on the memory file system when there is one
# (cmake/qvs.cmake says why), emptied before each run.
TEST_TMP    := $(if $(wildcard /dev/shm),/dev/shm/qvs-tests-$(shell printf '%s' '$(CURDIR)/$(TEST_DIR)' | md5sum | cut -c1-12),$(CURDIR)/$(TEST_DIR)/testtmp)

# Let a clone in another folder reuse the compiler cache.
export CCACHE_BASEDIR   := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: deps test run bench package build-test build-release clean format-check tidy unity-clashes

deps:
	bash scripts/install-deps.sh

# Another compiler for the sanitizer build, e.g. TEST_CC=clang-14
# TEST_CXX=clang++-14 (in its own TEST_DIR): Clang parses the tree in about
# three quarters of GCC's time, but the tests then run a third slower, and
# its address sanitizer has found a fault GCC's missed. Empty: the system's.
TEST_CC  ?=
TEST_CXX ?=

# The test build compiles each target's files in batches (cmake/qvs.cmake
# says why); UNITY=OFF compiles file by file, quicker after a one-file edit.
UNITY ?= ON

build-test: deps
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  $(if $(TEST_CXX),-DCMAKE_C_COMPILER=$(TEST_CC) -DCMAKE_CXX_COMPILER=$(TEST_CXX)) \
	  -DQVS_SANITIZE=ON -DBUILD_SHARED_LIBS=ON -DQVS_TESTS=ON -DQVS_BENCH=ON \
	  -DQVS_UNITY=$(UNITY) -DQVS_TEST_TMP=$(TEST_TMP)
	cmake --build $(TEST_DIR) -j $(JOBS)

# Most tests wait on files, locks and other processes more than they
# compute, so CTest runs more entries at once than there are cores.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 3 )))

# The entries, how many ran and the slowest ten are printed at the end,
# whether the run passed or not.
test: build-test
	@rm -rf $(TEST_TMP); cd $(TEST_DIR) || exit 1; status=0; \
	  ctest --output-on-failure -j$(TEST_JOBS) --output-junit ctest-results.xml || status=$$?; \
	  python3 $(CURDIR)/tests/support/ctest_report.py ctest-results.xml; \
	  exit $$status

build-release: deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DQVS_TESTS=OFF -DQVS_BENCH=ON -DQVS_PROGRAM_DIR=$(CURDIR)/$(PROGRAM_DIR)
	cmake --build $(RELEASE_DIR) -j $(JOBS)

run: build-release
	$(PROGRAM_DIR)/qvs

# The Debian package of both editions, in $(RELEASE_DIR); install it with
# apt-get install ./$(RELEASE_DIR)/qvs_*.deb
package: build-release
	cd $(RELEASE_DIR) && cpack -G DEB

bench: build-release
	@set -e; for b in $(RELEASE_DIR)/bench/*_bench; do \
	  [ -x "$$b" ] || continue; echo "== $$b"; "$$b"; done

clean:
	rm -rf build $(TEST_TMP)

# Style checks on what changed against main (BASE=<ref> for another base),
# so the tree is never reformatted wholesale: format-check looks at the
# changed lines, tidy at the changed engine sources.
BASE ?= main
CLANG_TIDY ?= clang-tidy

format-check:
	@out="$$(git-clang-format --diff $(BASE) -- engine platform core app pos tests bench 2>&1)"; \
	  case "$$out" in \
	    *"did not modify"*|*"no modified files"*) echo "format holds on the lines changed since $(BASE)";; \
	    *) echo "$$out"; exit 1;; \
	  esac

# Reads the compile commands of a file-by-file configure of the test build
# (a unity build lists its batches instead of the files); nothing is built.
TIDY_DIR := build/tidy
TIDY_CONFIGURE = cmake -S . -B $(TIDY_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQVS_SANITIZE=ON \
	    -DBUILD_SHARED_LIBS=ON -DQVS_TESTS=ON -DQVS_BENCH=ON -DQVS_UNITY=OFF > /dev/null
tidy:
	@files="$$(git diff --name-only --diff-filter=d $(BASE) -- 'engine/*.cpp')"; \
	  if [ -z "$$files" ]; then echo "no changed engine sources"; exit 0; fi; \
	  $(TIDY_CONFIGURE) || exit 1; \
	  $(CLANG_TIDY) -p $(TIDY_DIR) --quiet --extra-arg=-Wno-unknown-warning-option \
	    --extra-arg=-Wno-ignored-optimization-argument $$files

# Rewrites cmake/unity_clash.cmake from the same file-by-file configure
# (needs Universal Ctags); run it after adding source files.
unity-clashes:
	$(TIDY_CONFIGURE)
	python3 scripts/unity_clashes.py $(TIDY_DIR)/compile_commands.json
