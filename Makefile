# Two commands for a fresh checkout: `make run` builds and starts the program,
# `make test` builds and runs every test. Both first install what the build
# lacks (as root on Debian or Ubuntu; otherwise they name the command to run)
# and configure with a preset of CMakePresets.json: PRESET=default builds in
# ./build, any other preset in ./build-PRESET (BUILD= chooses another folder,
# CMAKE_FLAGS adds to the first configuration).
#
#   make package    the release build's Debian package and tarball
#   make dist       the source tarball students-VERSION.tar.gz of the
#                   committed tree (HEAD), in DIST_DIR (here by default)
#   make coverage   every test on a build that counts the lines and branches
#                   run (./build-coverage), then the coverage of each folder
#                   of src/; COVERAGE_TESTS=REGEX runs only the
#                   tests whose names it matches (ctest -R)
PRESET ?= default
BUILD ?= $(if $(filter default,$(PRESET)),build,build-$(PRESET))
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
COVERAGE_TESTS ?=
DIST_DIR ?= .
# The version of the committed tree, from project(students VERSION ...) of
# its CMakeLists.txt.
DIST_VERSION = $(shell git show HEAD:CMakeLists.txt 2>/dev/null | \
  sed -n '/^project(students/,/)/s/^.*VERSION \([0-9][0-9.]*\).*$$/\1/p')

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

.PHONY: all build run test package dist coverage clean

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

# What git holds at HEAD, under one folder named after the release, with the
# modes of a release tarball (0644 and 0755, not git's group-writable
# default): the files that are not committed are named, and left out.
dist:
	@git rev-parse --verify -q HEAD >/dev/null || { echo "dist: $(CURDIR) is not a git checkout with a commit" >&2; exit 1; }
	@[ -n "$(DIST_VERSION)" ] || { echo "dist: no VERSION in project(students ...) of CMakeLists.txt at HEAD" >&2; exit 1; }
	@changes=$$(git status --porcelain --untracked-files=no); [ -z "$$changes" ] || \
	  printf 'dist: not committed, so not in the tarball:\n%s\n' "$$changes" >&2
	git -c tar.umask=0022 archive --format=tar.gz --prefix=students-$(DIST_VERSION)/ -o $(DIST_DIR)/students-$(DIST_VERSION).tar.gz HEAD

# The counts start from nothing on every run; the report is printed even when
# a test fails, and make then fails as ctest did.
coverage: PRESET = coverage
coverage:
	@bash .ci/prerequisites test coverage
	$(call configure,ON)
	cmake --build $(BUILD) -j $(JOBS)
	find $(BUILD) -name '*.gcda' -delete
	status=0; ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) $(if $(COVERAGE_TESTS),-R '$(COVERAGE_TESTS)') || status=$$?; \
	  tools/coverage-report $(BUILD) && exit $$status

clean:
	rm -rf $(BUILD)
