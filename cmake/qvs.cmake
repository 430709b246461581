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
  # Four of the undefined-behaviour checks are left out: they were over a
  # third of the sanitized libraries' compile time (the optimiser works
  # through a check at nearly every pointer use) for faults found anyway.
  # A null pointer read or written stops the test at the fault (the address
  # sanitizer reports it with its stack); an access past an object's end is
  # the address sanitizer's own; an unaligned access is defined by every
  # processor the system runs on; pointer arithmetic that wraps around the
  # address space leaves the object first. The dynamic-type check (vptr)
  # stays: nothing else finds a cast to the wrong derived class.
  set(QVS_SAN_FLAGS -fsanitize=address,undefined,float-cast-overflow
      -fno-sanitize=alignment,null,pointer-overflow,object-size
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

# Unity builds: a target's files compiled some at a time as one translation
# unit, so the headers they share (the standard library, Qt, GoogleTest, the
# engine's) are parsed and their inline code compiled once per batch rather
# than once per file. The test build uses them, where a cold build is what
# CI's budget is measured on; the shipped build compiles file by file.
# CMake's own unity build names each file by its absolute path, which would
# tie the compiler cache to one clone's folder; these batches name them from
# the top of the tree, found through the include path every target has.
option(QVS_UNITY "Compile each target's files in batches (unity build)" OFF)
set(QVS_UNITY_BATCH 8 CACHE STRING "Files per unity batch")
if(QVS_UNITY)
  include(${CMAKE_CURRENT_LIST_DIR}/unity_alone.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/unity_clash.cmake)
endif()

# The targets made in DIR and the folders below it.
function(qvs_targets_below DIR OUT)
  get_property(found DIRECTORY ${DIR} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${DIR} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    qvs_targets_below(${sub} below)
    list(APPEND found ${below})
  endforeach()
  set(${OUT} ${found} PARENT_SCOPE)
endfunction()

# The .cpp files of the tree TARGET compiles, as absolute paths.
function(qvs_tree_sources TARGET OUT)
  get_target_property(sources ${TARGET} SOURCES)
  get_target_property(dir ${TARGET} SOURCE_DIR)
  set(found)
  foreach(src IN LISTS sources)
    if(src MATCHES "^\\$<" OR NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE abs)
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR ${abs} NORMALIZE in_tree)
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${abs} NORMALIZE generated)
    if(in_tree AND NOT generated)
      list(APPEND found ${abs})
    endif()
  endforeach()
  set(${OUT} ${found} PARENT_SCOPE)
endfunction()

# Writes batch N of TARGET and moves FILES into it.
function(qvs_unity_write TARGET N FILES)
  set(content "/* Made by cmake/qvs.cmake: a unity batch of ${TARGET}. */\n")
  foreach(file IN LISTS FILES)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${file})
    string(APPEND content "#include \"${rel}\"\n")
  endforeach()
  set(out ${CMAKE_BINARY_DIR}/unity/${TARGET}_${N}.cpp)
  # Rewritten only when its text changes, so a new configure recompiles
  # nothing.
  file(CONFIGURE OUTPUT ${out} CONTENT "${content}" @ONLY)
  # GCC takes the included files for headers and warns at every test
  # fixture in an unnamed namespace; each is a main file in its own right.
  set_source_files_properties(${out} TARGET_DIRECTORY ${TARGET}
    PROPERTIES COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>")
  set_source_files_properties(${FILES} TARGET_DIRECTORY ${TARGET}
    PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${TARGET} PRIVATE ${out})
endfunction()

# Called once every target exists. A file that more than one target
# compiles stays on its own (a file's properties are shared by the targets
# of its folder), and so do the files of QVS_UNITY_ALONE. Two files that
# define the same file-local name (QVS_UNITY_CLASH) go to different batches:
# each file joins the first batch of its target with room and no file it
# clashes with, so a clash costs a batch, not a file compiled on its own.
function(qvs_unity_batches)
  if(NOT QVS_UNITY)
    return()
  endif()
  qvs_targets_below(${CMAKE_SOURCE_DIR} targets)
  set(built)
  set(shared)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|STATIC_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      qvs_tree_sources(${target} sources_${target})
      foreach(src IN LISTS sources_${target})
        if(src IN_LIST built)
          list(APPEND shared ${src})
        endif()
      endforeach()
      list(APPEND built ${sources_${target}})
      list(APPEND compiled ${target})
    endif()
  endforeach()
  set(alone)
  foreach(file IN LISTS QVS_UNITY_ALONE)
    list(APPEND alone ${CMAKE_SOURCE_DIR}/${file})
  endforeach()
  # clash_<file>: the files that see one of <file>'s names from elsewhere.
  foreach(entry IN LISTS QVS_UNITY_CLASH)
    string(FIND "${entry}" ": " at)
    math(EXPR at "${at} + 2")
    string(SUBSTRING "${entry}" ${at} -1 rest)
    string(REPLACE " | " ";" parts "${rest}")
    string(REPLACE " | " " " everyone "${rest}")
    string(REPLACE " " ";" everyone "${everyone}")
    list(TRANSFORM everyone PREPEND ${CMAKE_SOURCE_DIR}/)
    foreach(part IN LISTS parts)
      string(REPLACE " " ";" mine "${part}")
      list(TRANSFORM mine PREPEND ${CMAKE_SOURCE_DIR}/)
      set(others ${everyone})
      list(REMOVE_ITEM others ${mine})
      foreach(file IN LISTS mine)
        list(APPEND clash_${file} ${others})
      endforeach()
    endforeach()
  endforeach()
  foreach(src IN LISTS built)
    if(DEFINED clash_${src})
      list(REMOVE_DUPLICATES clash_${src})
    endif()
  endforeach()
  foreach(target IN LISTS compiled)
    # The files that clash most are placed first, while every batch still
    # has room; the rest fill in around them.
    set(ordered)
    foreach(src IN LISTS sources_${target})
      if(src IN_LIST alone OR src IN_LIST shared)
        continue()
      endif()
      set(degree 0)
      foreach(other IN LISTS clash_${src})
        if(other IN_LIST sources_${target})
          math(EXPR degree "${degree} + 1")
        endif()
      endforeach()
      math(EXPR key "100000 - ${degree}")
      list(APPEND ordered "${key}|${src}")
    endforeach()
    list(SORT ordered)
    list(TRANSFORM ordered REPLACE "^[0-9]+\\|" "")
    set(count 0)
    foreach(src IN LISTS ordered)
      set(placed OFF)
      set(n 0)
      while(n LESS count AND NOT placed)
        list(LENGTH batch_${n} size)
        if(size LESS QVS_UNITY_BATCH)
          set(fits ON)
          foreach(other IN LISTS batch_${n})
            if(other IN_LIST clash_${src})
              set(fits OFF)
              break()
            endif()
          endforeach()
          if(fits)
            list(APPEND batch_${n} ${src})
            set(placed ON)
          endif()
        endif()
        math(EXPR n "${n} + 1")
      endwhile()
      if(NOT placed)
        set(batch_${count} ${src})
        math(EXPR count "${count} + 1")
      endif()
    endforeach()
    set(n 0)
    while(n LESS count)
      list(LENGTH batch_${n} size)
      if(size GREATER 1)
        qvs_unity_write(${target} ${n} "${batch_${n}}")
      endif()
      unset(batch_${n})
      math(EXPR n "${n} + 1")
    endwhile()
  endforeach()
endfunction()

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
