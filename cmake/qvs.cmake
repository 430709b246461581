# Build conventions shared by every folder.

find_program(QVS_CCACHE ccache)
find_program(QVS_ENV env)
if(QVS_CCACHE AND QVS_ENV)
  # The cache's settings travel with every compile, not only with builds
  # started through make: a `cmake --build` in another clone or work tree
  # then still finds what an earlier build compiled.
  set(QVS_CCACHE_LAUNCHER ${QVS_ENV} CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${QVS_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${QVS_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QVS_CCACHE_LAUNCHER})
endif()

find_program(QVS_LLD ld.lld)
if(QVS_LLD)
  add_link_options(-fuse-ld=lld)
endif()

add_compile_options(-Wall -Wextra)
# GCC 12's optimiser reports overlapping copies inside std::string that
# cannot happen (GCC bug 105329: a literal assigned to, or put before, a
# string). The warning stays on where nothing is inlined that far, in the
# sanitizer build that runs the tests, so our own copies are still checked
# there, and AddressSanitizer checks every overlapping copy at run time.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13
   AND NOT QVS_SANITIZE)
  add_compile_options(-Wno-restrict)
endif()

if(QVS_SANITIZE)
  set(QVS_SAN_FLAGS -fsanitize=address,undefined,float-cast-overflow
      -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${QVS_SAN_FLAGS} -O1 -g1)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # -g1 keeps line tables only, so variable tracking would be wasted time.
    add_compile_options(-fno-var-tracking)
  endif()
  # Bounds-checked standard containers: an index past the end stops the
  # test at the fault instead of reading a neighbour.
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  add_link_options(${QVS_SAN_FLAGS})
  # Test programs start some hundreds of times per run. A position-dependent
  # program leaves the loader none of its own relocations to apply: the
  # largest test program had three and a half million, a third of its
  # start-up. The shipped build stays position-independent.
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -no-pie")
endif()

# Qt is found once, on first use, so folders without widgets build without it.
macro(qvs_find_qt)
  if(NOT Qt6_FOUND)
    find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets PrintSupport)
  endif()
endmacro()

set(QVS_LSAN_SUPP ${CMAKE_SOURCE_DIR}/tests/support/lsan.supp)

# The sanitizers' run-time settings every test and checked benchmark runs
# with. Measured on the suite, half of its CPU went to the address
# sanitizer's bookkeeping rather than to the tests: a 30-frame stack saved
# for every allocation and free, and fresh pages faulted in (with a flush
# of every core's TLB) behind a 256 MB quarantine that handed memory back
# to the system every few seconds. Five frames still name the allocating
# and freeing code, and 32 MB of quarantine still catches a use after a
# free within the same test; a hunt for an old dangling pointer can set
# QVS_ASAN_OPTIONS to the defaults ("") when configuring.
set(QVS_ASAN_OPTIONS "malloc_context_size=5:quarantine_size_mb=32:allocator_release_to_os_interval_ms=-1"
    CACHE STRING "ASAN_OPTIONS for the tests")
set(QVS_SAN_ENV
    "LSAN_OPTIONS=suppressions=${QVS_LSAN_SUPP}:print_suppressions=0"
    "ASAN_OPTIONS=${QVS_ASAN_OPTIONS}")

# Where tests make their folders. Tests write and sync a great deal, and a
# sync on a memory file system costs nothing; what the tests prove about
# syncs and power cuts goes through the file layer's fault seam, and what
# they prove about killed processes holds on any file system. One folder
# per build tree, so two clones test side by side.
set(QVS_TEST_TMP "" CACHE PATH "Folder the tests make their folders in (empty: chosen here)")
if(NOT QVS_TEST_TMP)
  if(IS_DIRECTORY /dev/shm)
    string(MD5 QVS_BUILD_HASH "${CMAKE_BINARY_DIR}")
    string(SUBSTRING "${QVS_BUILD_HASH}" 0 12 QVS_BUILD_HASH)
    set(QVS_TEST_TMP /dev/shm/qvs-tests-${QVS_BUILD_HASH})
  else()
    set(QVS_TEST_TMP ${CMAKE_BINARY_DIR}/testtmp)
  endif()
endif()

# qvs_folder_library(NAME [DEPS lib...] [PRIVATE_DEPS lib...] [TEST_DEPS lib...])
#
# Every folder is one library: its .cpp files (but *_test.cpp) make the
# library NAME, its *_test.cpp files the test program NAME_tests, which
# CTest discovers test by test.  Headers are included by their path from
# the top of the tree ("platform/rtl/variant.h").  DEPS are linked PUBLIC
# (a header of the folder needs them); PRIVATE_DEPS only by the folder's
# own sources, so nothing above reaches them through it.
function(qvs_folder_library NAME)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(lib_sources)
  set(test_sources)
  foreach(src IN LISTS all_sources)
    if(src MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${src})
    else()
      list(APPEND lib_sources ${src})
    endif()
  endforeach()
  if(NOT lib_sources)
    # Nothing compiled yet: the folder's headers alone.
    add_library(${NAME} INTERFACE)
    target_include_directories(${NAME} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${NAME} INTERFACE ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
  else()
    add_library(${NAME} ${lib_sources})
    target_include_directories(${NAME} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${NAME} PUBLIC ${ARG_DEPS})
    if(ARG_PRIVATE_DEPS)
      target_link_libraries(${NAME} PRIVATE ${ARG_PRIVATE_DEPS})
    endif()
  endif()
  if(QVS_TESTS AND test_sources)
    qvs_test_program(${NAME}_tests SOURCES ${test_sources} DEPS ${NAME} ${ARG_TEST_DEPS})
  endif()
endfunction()

# qvs_screenshot_dir(NAME): where the test program NAME saves the pictures
# of windows it takes for a person to look at, the build's "screenshots"
# folder. The path is relative to the folder the program runs in (CTest
# runs each program in its own build folder), so the compile line is the
# same in every clone and the compiler cache serves a fresh clone's tests.
function(qvs_screenshot_dir NAME)
  file(RELATIVE_PATH dir ${CMAKE_CURRENT_BINARY_DIR} ${CMAKE_BINARY_DIR}/screenshots)
  target_compile_definitions(${NAME} PRIVATE QVS_SCREENSHOT_DIR="${dir}")
endfunction()

# qvs_test_program(NAME SOURCES file... DEPS lib...)
function(qvs_test_program NAME)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${NAME} ${ARG_SOURCES})
  target_link_libraries(${NAME} PRIVATE ${ARG_DEPS} qvs_test_main GTest::gtest GTest::gmock)
  if(QVS_SANITIZE)
    # Test files are mostly assertion macros: optimising them costs more
    # compile time than it saves when they run; the code under test keeps -O1.
    target_compile_options(${NAME} PRIVATE -O0)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # Every global, and every string literal, of an instrumented file gets
      # a descriptor the loader relocates and the sanitizer registers when
      # the program starts, and that the leak check scans when it ends. Test
      # files are mostly literals, and a test program starts a few hundred
      # times per run; the code under test keeps its globals checked.
      target_compile_options(${NAME} PRIVATE --param=asan-globals=0)
    elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      target_compile_options(${NAME} PRIVATE -mllvm -asan-globals=0)
    endif()
  endif()
  # A few CTest entries per program, each a run of whole suites in one
  # process (tests/support/ctest_shards.py says why), written when the
  # program is linked so that CTest starts without listing anything.
  set(entries ${CMAKE_CURRENT_BINARY_DIR}/${NAME}_entries.cmake)
  set(env_args)
  foreach(pair IN LISTS QVS_SAN_ENV)
    list(APPEND env_args --env "${pair}")
  endforeach()
  add_custom_command(OUTPUT ${entries}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/support/ctest_shards.py
      --program $<TARGET_FILE:${NAME}> --name ${NAME} --out ${entries}
      --times ${CMAKE_SOURCE_DIR}/tests/support/test_times.txt
      --workdir ${CMAKE_CURRENT_BINARY_DIR}
      ${env_args}
      --env "QT_QPA_PLATFORM=offscreen"
      --env "QVS_TEST_TMP=${QVS_TEST_TMP}"
    DEPENDS ${NAME} ${CMAKE_SOURCE_DIR}/tests/support/ctest_shards.py
      ${CMAKE_SOURCE_DIR}/tests/support/test_times.txt
    COMMENT "Listing the tests of ${NAME} for CTest"
    VERBATIM)
  add_custom_target(${NAME}_entries ALL DEPENDS ${entries})
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${NAME}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS \"${entries}\")\n"
    "  include(\"${entries}\")\n"
    "else()\n"
    "  add_test(${NAME}_NOT_BUILT ${NAME}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
