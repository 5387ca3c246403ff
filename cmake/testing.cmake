include(GoogleTest)

# The default build ("all") is what `make run` needs: the program, the stand-ins and their
# build tools. Test executables, test tools, benchmarks and fuzzers are left out of it and
# hang off two umbrella targets that `make test` and `make bench` build.
add_custom_target(vora-tests)
add_custom_target(vora-bench)

# vora_test_tool(<target>...): a helper program of the tests (not part of the default build).
function(vora_test_tool)
  foreach(target ${ARGN})
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    add_dependencies(vora-tests ${target})
  endforeach()
endfunction()

# vora_bench_tool(<target>...): a program only the benchmarks run.
function(vora_bench_tool)
  foreach(target ${ARGN})
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    add_dependencies(vora-bench ${target})
  endforeach()
endfunction()

# vora_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s])
# One GoogleTest executable registered with CTest. Tests labelled "host" need a display and
# run under the Xvfb harness (tests/harness/with-display.sh); everything else runs headless.
function(vora_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
  add_dependencies(vora-tests ${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()
