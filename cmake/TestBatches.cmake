# Run after a test program is built (cmake -P): lists its tests and writes the
# CTest entries that run them in batches of BATCH_SIZE, one process a batch,
# with one entry per test that reports its verdict (tests/support/main/batch.sh).
# Inputs: PROGRAM NAME CTEST_FILE RESULTS_DIR RUNNER BATCH_SIZE WORKING_DIR ENV_FILE
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIR}" TIMEOUT 120
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "Listing the tests of ${PROGRAM} failed (${status}):\n${listing}${errors}")
endif()

file(READ "${ENV_FILE}" environment)
string(REPLACE "\n" ";" lines "${listing}")
set(tests)
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "  #.*" "" line "${line}")
  string(STRIP "${line}" name)
  if(name STREQUAL "")
    continue()
  endif()
  if(line MATCHES "^ ")
    list(APPEND tests "${suite}${name}")
  else()
    set(suite "${name}")
  endif()
endforeach()

set(out "")
list(LENGTH tests count)
set(index 0)
set(batch 0)
while(index LESS count)
  math(EXPR last "${index} + ${BATCH_SIZE} - 1")
  if(last GREATER_EQUAL count)
    math(EXPR last "${count} - 1")
  endif()
  set(members)
  foreach(i RANGE ${index} ${last})
    list(GET tests ${i} test)
    list(APPEND members "${test}")
  endforeach()
  list(JOIN members ":" filter)
  set(dir "${RESULTS_DIR}/${batch}")
  set(fixture "${NAME}_batch_${batch}")
  string(APPEND out
    "add_test([==[${NAME}/batch${batch}]==] bash [==[${RUNNER}]==] run [==[${PROGRAM}]==] [==[${dir}]==] [==[${filter}]==])\n"
    "set_tests_properties([==[${NAME}/batch${batch}]==] PROPERTIES FIXTURES_SETUP ${fixture} WORKING_DIRECTORY [==[${WORKING_DIR}]==] TIMEOUT 3600 ENVIRONMENT [==[${environment}]==])\n")
  foreach(test IN LISTS members)
    string(APPEND out
      "add_test([==[${test}]==] bash [==[${RUNNER}]==] check [==[${PROGRAM}]==] [==[${dir}]==] [==[${test}]==])\n"
      "set_tests_properties([==[${test}]==] PROPERTIES FIXTURES_REQUIRED ${fixture} WORKING_DIRECTORY [==[${WORKING_DIR}]==] ENVIRONMENT [==[${environment}]==])\n")
  endforeach()
  math(EXPR index "${last} + 1")
  math(EXPR batch "${batch} + 1")
endwhile()
file(WRITE "${CTEST_FILE}" "${out}")
