# Helpers shared by every folder's CMakeLists.txt.

set(FOLIVO_ROOT ${CMAKE_SOURCE_DIR})

# Adds each direct sub-folder of `dir` (a folder below the current one) that has a CMakeLists.txt.
function(folivo_add_children dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${dir} ${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(EXISTS ${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# Adds the folder itself when it has a CMakeLists.txt, else each direct sub-folder that has one.
function(folivo_add_subdirectories dir)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  else()
    folivo_add_children(${CMAKE_SOURCE_DIR}/${dir})
  endif()
endfunction()

# folivo_library(NAME name [DEPS lib...] [PRIVATE_DEPS lib...])
# One static library from every .cpp under the current folder. Headers are included by their
# folder: #include "Foundation/NSError.h", "store/Settings.h", "engine/vxInterface.h".
function(folivo_library)
  cmake_parse_arguments(L "" "NAME" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT srcs)
    # A folder of headers only.
    add_library(${L_NAME} INTERFACE)
    target_include_directories(${L_NAME} INTERFACE ${FOLIVO_ROOT}/platform ${FOLIVO_ROOT}/src ${FOLIVO_ROOT})
    target_link_libraries(${L_NAME} INTERFACE ${L_DEPS} ${L_PRIVATE_DEPS})
    return()
  endif()
  add_library(${L_NAME} STATIC ${srcs})
  target_include_directories(${L_NAME} PUBLIC ${FOLIVO_ROOT}/platform ${FOLIVO_ROOT}/src ${FOLIVO_ROOT})
  target_link_libraries(${L_NAME} PUBLIC ${L_DEPS} PRIVATE ${L_PRIVATE_DEPS})
endfunction()

# folivo_test(NAME name LIBS lib... [LABELS label...])
# One GoogleTest binary from every .cpp under the current folder, registered with CTest with the
# labels given (`ctest -L connectors` runs the tests that talk to real servers): each case as a test
# of its own, or with FOLIVO_TESTS_BY_SUITE each suite (see folivo_test_suites).
option(FOLIVO_TESTS_BY_SUITE "Register each GoogleTest suite, not each case, as one CTest test" OFF)
function(folivo_test)
  cmake_parse_arguments(T "" "NAME" "LIBS;LABELS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${T_NAME} ${srcs})
  target_include_directories(${T_NAME} PRIVATE ${FOLIVO_ROOT}/tests)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} folivo_testsupport GTest::gtest GTest::gmock)
  if(FOLIVO_TESTS_BY_SUITE)
    folivo_test_suites(${T_NAME} LABELS ${T_LABELS})
  elseif(T_LABELS)
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "FOLIVO_RESOURCES=${FOLIVO_ROOT}/resources"
                         LABELS "${T_LABELS}")
  else()
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "FOLIVO_RESOURCES=${FOLIVO_ROOT}/resources")
  endif()
endfunction()

# folivo_test_suites(target [LABELS label...])
# Registers each suite of a GoogleTest binary as one CTest test, named by the area and the suite
# ("export.ExportTest" for test_export), which runs the suite's cases in one process. A sanitized
# test binary loads a few hundred shared libraries and scans them for leaks at its end, which costs
# about a second of CPU for each process: with a process for each case, that was most of what CI's
# tests cost. A failed suite's output names the failed cases. The suites are listed when the binary
# is linked, as gtest_discover_tests does.
function(folivo_test_suites target)
  cmake_parse_arguments(S "" "" "LABELS" ${ARGN})
  set(properties "ENVIRONMENT [==[FOLIVO_RESOURCES=${FOLIVO_ROOT}/resources]==]")
  if(S_LABELS)
    string(APPEND properties " LABELS [==[${S_LABELS}]==]")
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  string(REGEX REPLACE "^test_" "" area ${target})
  set(ctest_file ${dir}/${target}_suites.cmake)
  file(GENERATE OUTPUT ${dir}/${target}_suites_settings.cmake CONTENT
"set(TEST_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])
set(TEST_AREA [==[${area}]==])
set(TEST_WORKING_DIR [==[${dir}]==])
set(CTEST_FILE [==[${ctest_file}]==])
set(SECONDS_PER_CASE 60)
set(TEST_PROPERTIES [===[${properties}]===])
")
  add_custom_command(TARGET ${target} POST_BUILD
                     BYPRODUCTS ${ctest_file}
                     COMMAND ${CMAKE_COMMAND} -D SETTINGS=${dir}/${target}_suites_settings.cmake
                             -P ${FOLIVO_ROOT}/cmake/FolivoTestSuites.cmake
                     VERBATIM)
  # A change of the listing or of its settings lists again.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${FOLIVO_ROOT}/cmake/FolivoTestSuites.cmake
               ${dir}/${target}_suites_settings.cmake)
  # Before the binary is built there is nothing to list: CTest then shows one test that says so.
  file(WRITE ${dir}/${target}_suites_include.cmake
"if(EXISTS [==[${ctest_file}]==])
  include([==[${ctest_file}]==])
else()
  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${dir}/${target}_suites_include.cmake)
endfunction()

# Build speed. CI builds every time on a fresh machine without a compiler cache, under the
# sanitizers, so it compiles the heavy outside headers once (precompiled headers) and each target's
# sources in batches (unity build). Both stay off in developers' builds: they would keep the shared
# compiler cache from reusing objects across work trees, and a build without them is the one that
# catches a missing #include. See "Build speed" in docs/ARCHITECTURE.md for the rules that keep
# sources fit for a unity build.
option(FOLIVO_PCH "Precompile the heavy outside headers once and reuse them in every target" OFF)
option(FOLIVO_UNITY_BUILD "Compile each target's sources in batches" OFF)
set(FOLIVO_UNITY_BATCH_SIZE 16 CACHE STRING "Sources in one unity batch")
option(FOLIVO_FAST_LINK "Link programs with lld (else gold), on one thread, not position independent" OFF)

# Every test binary and program links most of the project and the sanitizers' metadata of all of it:
# GNU ld takes several seconds of CPU for each. lld (or gold) takes a fraction of that, more so on one
# thread. A position independent program has its start relocate some million addresses in its data,
# each start again: CI starts the sanitized programs some thousand times.
if(FOLIVO_FAST_LINK)
  find_program(FOLIVO_LLD ld.lld)
  if(FOLIVO_LLD)
    add_link_options(-fuse-ld=lld LINKER:--threads=1)
  else()
    add_link_options(-fuse-ld=gold)
  endif()
  add_compile_options(-fno-pie)
  add_link_options(-no-pie)
endif()

# The outside headers that most sources include, directly or through our headers.
set(FOLIVO_PCH_HEADERS
  <algorithm> <any> <array> <atomic> <chrono> <condition_variable> <cstdint> <filesystem>
  <functional> <map> <memory> <mutex> <optional> <set> <string> <string_view> <thread>
  <unordered_map> <variant> <vector>
  <fmt/format.h> <spdlog/sinks/sink.h> <opencv2/core.hpp> <opencv2/imgproc.hpp>)
set(FOLIVO_PCH_DEPS opencv_core opencv_imgproc spdlog::spdlog fmt::fmt)

# A target that precompiles `headers` for others to reuse. Every user gets the compile-time usage
# requirements (include folders, definitions) of `deps`, but not their link, so that the
# precompiled header is valid for it and, were it ever refused, the headers still resolve.
function(folivo_add_pch name)
  cmake_parse_arguments(P "" "" "HEADERS;DEPS" ${ARGN})
  add_library(${name}_usage INTERFACE)
  foreach(dep ${P_DEPS})
    target_include_directories(${name}_usage SYSTEM INTERFACE $<TARGET_PROPERTY:${dep},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name}_usage INTERFACE $<TARGET_PROPERTY:${dep},INTERFACE_COMPILE_DEFINITIONS>)
    target_compile_options(${name}_usage INTERFACE $<TARGET_PROPERTY:${dep},INTERFACE_COMPILE_OPTIONS>)
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/${name}.cpp CONTENT "// Builds the precompiled header.\n")
  add_library(${name} STATIC ${CMAKE_BINARY_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE ${name}_usage)
  # C++ only: a C source in a target is compiled without it.
  foreach(header ${P_HEADERS})
    string(REPLACE ">" "$<ANGLE-R>" header "${header}")
    target_precompile_headers(${name} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
endfunction()

function(folivo_use_pch target pch)
  target_link_libraries(${target} PRIVATE ${pch}_usage)
  target_precompile_headers(${target} REUSE_FROM ${pch})
endfunction()

# Every target the project declared, in `dir` and below.
function(folivo_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    folivo_collect_targets(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Applies the build-speed options to every library and program; called once, after every folder
# was added, so that new folders and targets need nothing of their own.
function(folivo_apply_build_speedups)
  if(FOLIVO_PCH)
    folivo_add_pch(folivo_pch HEADERS ${FOLIVO_PCH_HEADERS} DEPS ${FOLIVO_PCH_DEPS})
    folivo_add_pch(folivo_pch_test HEADERS ${FOLIVO_PCH_HEADERS} <gtest/gtest.h> DEPS ${FOLIVO_PCH_DEPS} GTest::gtest)
  endif()
  folivo_collect_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
       OR target MATCHES "^folivo_pch")
      continue()
    endif()
    # A target built with other flags than the rest (folivo-pdfrender) cannot share their
    # precompiled header.
    get_target_property(skip ${target} FOLIVO_SKIP_BUILD_SPEEDUPS)
    if(skip)
      continue()
    endif()
    if(FOLIVO_UNITY_BUILD)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${FOLIVO_UNITY_BATCH_SIZE})
      # In a batch every source is an included file, so GCC takes a test class derived from a
      # fixture in an anonymous namespace for a header's mistake.
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
    if(FOLIVO_PCH)
      get_target_property(libs ${target} LINK_LIBRARIES)
      if(libs MATCHES "GTest::|folivo_testsupport")
        folivo_use_pch(${target} folivo_pch_test)
      else()
        folivo_use_pch(${target} folivo_pch)
      endif()
    endif()
  endforeach()
endfunction()

# folivo_add_bench(NAME name LIBS lib...)
# One Google Benchmark program from the current folder's main.cpp; skipped, saying so, where the
# library is missing.
function(folivo_add_bench)
  cmake_parse_arguments(B "" "NAME" "LIBS" ${ARGN})
  if(NOT benchmark_FOUND)
    message(STATUS "Google Benchmark not found: ${B_NAME} is not built")
    return()
  endif()
  add_executable(${B_NAME} main.cpp)
  target_include_directories(${B_NAME} PRIVATE ${FOLIVO_ROOT})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()
