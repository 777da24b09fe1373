# One static library per source folder: every *.cpp except *_test.cpp and
# *_bench.cpp is library code; each *_test.cpp becomes its own test program so
# that one module's tests never wait on another's, and each *_bench.cpp a
# Google Benchmark program (not run by the tests).
function(qm_module name)
  cmake_parse_arguments(QM "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp)
  list(REMOVE_ITEM sources ${tests} ${benches} "")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${QM_DEPS})
  foreach(test ${tests})
    get_filename_component(stem ${test} NAME_WE)
    add_executable(${stem} ${test})
    target_link_libraries(${stem} PRIVATE ${name} ${QM_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${stem} PRIVATE
      QM_SHARED_FIXTURES="${PROJECT_SOURCE_DIR}/../shared/fixtures"
      QM_TEST_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
    gtest_discover_tests(${stem} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${name})
  endforeach()
  if(benches)
    find_package(benchmark QUIET)
    if(benchmark_FOUND)
      foreach(bench ${benches})
        get_filename_component(stem ${bench} NAME_WE)
        add_executable(${stem} EXCLUDE_FROM_ALL ${bench})
        # Benchmarks generate their inputs with the same writers as the tests.
        target_link_libraries(${stem} PRIVATE ${name} ${QM_TEST_DEPS} benchmark::benchmark_main)
      endforeach()
    endif()
  endif()
endfunction()
