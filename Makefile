# Entry points for a fresh Debian 12 machine:
#   make run   installs what is missing, builds and starts Kavrel
#   make test  installs what is missing, builds and runs every test
#   make package  builds the Debian package $(BUILD)/kavrel_<version>_<arch>.deb
BUILD ?= build
JOBS ?= $(shell nproc)
# WERROR=ON: warnings in our code are errors (CI sets it).
WERROR ?= OFF
SOURCES = $(shell git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' \
                                 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h')

.PHONY: deps build run test test-asan bench package clean format format-check

deps:
	bash scripts/deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVREL_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/kavrel

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKAVREL_SANITIZE=ON -DKAVREL_BUILD_BENCH=OFF \
	  -DKAVREL_WERROR=$(WERROR)
	cmake --build build-asan -j $(JOBS)
	# intercept_tls_get_addr=0: GCC 12's runtime can misread a dynamic TLS block at exit
	# and crash its leak checker's tracer (a flake that reports no leak).
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/fuzz/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# Only the program folder is built for the package (no tests, no benchmarks); cpack then
# installs it into a staging tree and writes the .deb beside the build.
package: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target kavrel_program
	cd $(BUILD) && cpack -G DEB

bench: build
	@ls $(BUILD)/bench

format:
	clang-format -i $(SOURCES)

# Every tracked source formatted as .clang-format says (CI runs it).
format-check: deps
	clang-format --dry-run --Werror $(SOURCES)

clean:
	rm -rf $(BUILD) build-asan
