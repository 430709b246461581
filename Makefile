# The two commands a user needs: `make run` and `make test`.

TEST_DIR    := build/test
RELEASE_DIR := build/release
PROGRAM_DIR := $(RELEASE_DIR)/program
JOBS        := $(shell nproc)

# Let a clone in another folder reuse the compiler cache.
export CCACHE_BASEDIR   := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: deps test run bench build-test build-release clean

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
