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

# folivo_test(NAME name LIBS lib...)
# One GoogleTest binary from every .cpp under the current folder, each test registered with CTest.
function(folivo_test)
  cmake_parse_arguments(T "" "NAME" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${T_NAME} ${srcs})
  target_include_directories(${T_NAME} PRIVATE ${FOLIVO_ROOT}/tests)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} folivo_testsupport GTest::gtest GTest::gmock)
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "FOLIVO_RESOURCES=${FOLIVO_ROOT}/resources")
endfunction()
