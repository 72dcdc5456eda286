# Two commands for a fresh checkout: `make run` builds and starts the program,
# `make test` builds and runs every test. Both first install what the build
# lacks (as root on Debian or Ubuntu; otherwise they name the command to run)
# and configure with a preset of CMakePresets.json: PRESET=default builds in
# ./build, any other preset in ./build-PRESET (BUILD= chooses another folder,
# CMAKE_FLAGS adds to the first configuration).
#
#   make package    the release build's Debian package and tarball
#   make coverage   every test on a build that counts the lines and branches
#                   run (./build-coverage), then the coverage of each folder
#                   of src/
PRESET ?= default
BUILD ?= $(if $(filter default,$(PRESET)),build,build-$(PRESET))
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# $(call configure,ON|OFF): configure $(BUILD) once, with the tests or
# without; a folder configured without the tests gets them when asked.
define configure
	@if [ ! -f $(BUILD)/CMakeCache.txt ]; then \
	  echo "cmake --preset $(PRESET) -B $(BUILD) $(CMAKE_FLAGS) -DBUILD_TESTING=$(1)"; \
	  cmake --preset $(PRESET) -B $(BUILD) $(CMAKE_FLAGS) -DBUILD_TESTING=$(1); \
	elif [ $(1) = ON ] && grep -q '^BUILD_TESTING:BOOL=OFF$$' $(BUILD)/CMakeCache.txt; then \
	  echo "cmake -B $(BUILD) -DBUILD_TESTING=ON"; \
	  cmake -B $(BUILD) -DBUILD_TESTING=ON; \
	fi
endef

.PHONY: all build run test package coverage clean

all: build

# Only the program: GoogleTest is not needed to run it.
run:
	@bash .ci/prerequisites run
	$(call configure,OFF)
	cmake --build $(BUILD) -j $(JOBS) --target students
	$(BUILD)/students

build:
	@bash .ci/prerequisites test
	$(call configure,ON)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

package:
	@bash .ci/prerequisites run package
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	cpack --preset release

# The counts start from nothing on every run; the report is printed even when
# a test fails, and make then fails as ctest did.
coverage: PRESET = coverage
coverage:
	@bash .ci/prerequisites test coverage
	$(call configure,ON)
	cmake --build $(BUILD) -j $(JOBS)
	find $(BUILD) -name '*.gcda' -delete
	status=0; ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) || status=$$?; \
	  tools/coverage-report $(BUILD) && exit $$status

clean:
	rm -rf $(BUILD)
