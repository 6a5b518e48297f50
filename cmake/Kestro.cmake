# kestro_subsystem(NAME [DEPENDS lib...])
#   src/NAME/*.cpp          -> static library kestro_NAME (include root: src/)
#   tests/cpp/NAME/*.cpp    -> GoogleTest executable test_NAME, registered with ctest
#                              (unless KESTRO_TESTS is OFF)
# A nested NAME such as secure/foundation gives kestro_secure_foundation and
# test_secure_foundation (ctest label secure_foundation); DEPENDS names use the same
# form (secure/foundation).
# The tests whose full name contains "Threaded" also run as one ctest test
# labelled "tsan" (the thread-sanitizer build runs only those).
set(KESTRO_ALL_LIBRARIES "" CACHE INTERNAL "")

function(kestro_subsystem NAME)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  string(REPLACE "/" "_" ID ${NAME})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${NAME}/*.cpp)
  set(lib kestro_${ID})
  set(deps "")
  foreach(dep IN LISTS ARG_DEPENDS)
    string(REPLACE "/" "_" dep ${dep})
    list(APPEND deps kestro_${dep})
  endforeach()
  if(NOT sources)
    # A subsystem whose first unit is not written yet.
    add_library(${lib} INTERFACE)
    target_include_directories(${lib} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${lib} INTERFACE ${deps})
    return()
  endif()
  add_library(${lib} STATIC ${sources})
  target_include_directories(${lib} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${lib} PUBLIC ${deps} ${CMAKE_DL_LIBS} Threads::Threads)
  # Later subsystems come first on the link line of the module.
  set(all ${lib} ${KESTRO_ALL_LIBRARIES})
  set(KESTRO_ALL_LIBRARIES "${all}" CACHE INTERNAL "")

  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/cpp/${NAME}/*.cpp)
  if(KESTRO_TESTS AND tests)
    add_executable(test_${ID} ${tests} ${CMAKE_SOURCE_DIR}/tests/cpp/common/TestMain.cpp)
    target_include_directories(test_${ID} PRIVATE ${CMAKE_SOURCE_DIR}/tests/cpp)
    target_link_libraries(test_${ID} PRIVATE ${lib} GTest::gtest GTest::gmock)
    # Every entry of the executable, the discovered ones and the threaded one, runs in
    # the same folder with the same environment, so the fixtures find the source tree
    # from any build folder, inside the source tree or outside it.
    set(test_env "KESTRO_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    gtest_discover_tests(test_${ID}
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      PROPERTIES ENVIRONMENT "${test_env}" LABELS ${ID}
      DISCOVERY_TIMEOUT 60)
    add_test(NAME test_${ID}_threaded COMMAND test_${ID} --gtest_filter=*Threaded*
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(test_${ID}_threaded PROPERTIES LABELS tsan ENVIRONMENT "${test_env}")
  endif()
endfunction()
