# Build conventions shared by every folder.

find_program(QVS_CCACHE ccache)
if(QVS_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${QVS_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QVS_CCACHE})
endif()

find_program(QVS_LLD ld.lld)
if(QVS_LLD)
  add_link_options(-fuse-ld=lld)
endif()

add_compile_options(-Wall -Wextra)

if(QVS_SANITIZE)
  set(QVS_SAN_FLAGS -fsanitize=address,undefined,float-cast-overflow
      -fno-sanitize-recover=all -fno-omit-frame-pointer)
  # -g1 keeps line tables only, so variable tracking would be wasted time.
  add_compile_options(${QVS_SAN_FLAGS} -O1 -g1 -fno-var-tracking)
  # Bounds-checked standard containers: an index past the end stops the
  # test at the fault instead of reading a neighbour.
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  add_link_options(${QVS_SAN_FLAGS})
endif()

# Qt is found once, on first use, so folders without widgets build without it.
macro(qvs_find_qt)
  if(NOT Qt6_FOUND)
    find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets PrintSupport)
  endif()
endmacro()

set(QVS_LSAN_SUPP ${CMAKE_SOURCE_DIR}/tests/support/lsan.supp)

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

# qvs_test_program(NAME SOURCES file... DEPS lib...)
function(qvs_test_program NAME)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${NAME} ${ARG_SOURCES})
  target_link_libraries(${NAME} PRIVATE ${ARG_DEPS} qvs_test_main GTest::gtest GTest::gmock)
  if(QVS_SANITIZE)
    # Test files are mostly assertion macros: optimising them costs more
    # compile time than it saves when they run; the code under test keeps -O1.
    target_compile_options(${NAME} PRIVATE -O0)
  endif()
  gtest_discover_tests(${NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT
      "LSAN_OPTIONS=suppressions=${QVS_LSAN_SUPP}:print_suppressions=0;QT_QPA_PLATFORM=offscreen;QVS_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp")
endfunction()
