# The two commands a user needs: `make run` and `make test`.

TEST_DIR    := build/test
RELEASE_DIR := build/release
PROGRAM_DIR := $(RELEASE_DIR)/program
JOBS        := $(shell nproc)

# Let a clone in another folder reuse the compiler cache.
export CCACHE_BASEDIR   := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: deps test run bench build-test build-release clean format-check tidy

deps:
	bash scripts/install-deps.sh

build-test: deps
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DQVS_SANITIZE=ON -DBUILD_SHARED_LIBS=ON -DQVS_TESTS=ON -DQVS_BENCH=ON
	cmake --build $(TEST_DIR) -j $(JOBS)

test: build-test
	cd $(TEST_DIR) && ctest --output-on-failure -j$(JOBS)

build-release: deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DQVS_TESTS=OFF -DQVS_BENCH=ON -DQVS_PROGRAM_DIR=$(CURDIR)/$(PROGRAM_DIR)
	cmake --build $(RELEASE_DIR) -j $(JOBS)

run: build-release
	$(PROGRAM_DIR)/qvs

bench: build-release
	@set -e; for b in $(RELEASE_DIR)/bench/*_bench; do \
	  [ -x "$$b" ] || continue; echo "== $$b"; "$$b"; done

clean:
	rm -rf build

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

# Needs the compile commands of the test build (make build-test writes them).
tidy:
	@files="$$(git diff --name-only --diff-filter=d $(BASE) -- 'engine/*.cpp')"; \
	  if [ -z "$$files" ]; then echo "no changed engine sources"; exit 0; fi; \
	  $(CLANG_TIDY) -p $(TEST_DIR) --quiet --extra-arg=-Wno-unknown-warning-option \
	    --extra-arg=-Wno-ignored-optimization-argument $$files
