# cmake --build BUILD --target check: every test through ctest, as many at
# once as this process has processors, then one line for each test that
# skipped, with its reason, so that nobody has to open the log for it.
# Run with -DBUILD_DIR=... -P check.cmake; fails when a test fails.
if(DEFINED ENV{CTEST_PARALLEL_LEVEL})
  set(jobs "$ENV{CTEST_PARALLEL_LEVEL}")
else()
  # nproc counts the processors that taskset or a container leaves us.
  execute_process(COMMAND nproc OUTPUT_VARIABLE jobs RESULT_VARIABLE failed
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(failed OR NOT jobs)
    include(ProcessorCount)
    ProcessorCount(jobs)
  endif()
endif()
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir "${BUILD_DIR}"
                        -j ${jobs} --output-on-failure --no-tests=error
                RESULT_VARIABLE status)

# GoogleTest writes "FILE:LINE: Skipped" and the reason on the lines after
# it, up to the test's "[  SKIPPED ]" line.
set(log "${BUILD_DIR}/Testing/Temporary/LastTest.log")
if(EXISTS "${log}")
  file(STRINGS "${log}" lines)
  set(test "")
  set(reason "")
  set(inside FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^\\[ RUN      \\] (.*)$")
      set(test "${CMAKE_MATCH_1}")
    elseif(line MATCHES ": Skipped$")
      set(inside TRUE)
      set(reason "")
    elseif(inside AND line MATCHES "^\\[  SKIPPED \\] ")
      set(inside FALSE)
      string(STRIP "${reason}" reason)
      message("skipped: ${test}: ${reason}")
    elseif(inside)
      string(APPEND reason " ${line}")
    endif()
  endforeach()
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "some tests failed (ctest status ${status})")
endif()
