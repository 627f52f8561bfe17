# The sources of a folder and its sub-folders, leaving out a sub-folder with
# a CMakeLists of its own: that one is a library (or test binary) of its own.
function(ks_folder_sources out dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS "${dir}/*/CMakeLists.txt")
  set(kept)
  foreach(src IN LISTS srcs)
    set(own TRUE)
    foreach(list IN LISTS lists)
      get_filename_component(sub ${list} DIRECTORY)
      string(FIND "${src}" "${sub}/" at)
      if(at EQUAL 0)
        set(own FALSE)
      endif()
    endforeach()
    if(own)
      list(APPEND kept ${src})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# Records a library's source folder for the layering test; libraries made
# without ks_library call it themselves.
function(ks_layer name dir)
  get_filename_component(dir "${dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set_property(GLOBAL APPEND PROPERTY KS_LAYERS ${name})
  set_property(GLOBAL PROPERTY KS_LAYER_DIR_${name} "${dir}")
endfunction()

# One library per source folder (static unless KS_SHARED_LIBS); sources are picked up by glob so that
# adding a file never needs a CMake edit.
#
# A library may include the headers of its own folder and of the libraries
# its DEPS name (and theirs, in turn): nothing else. tests/layering checks it.
function(ks_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  ks_layer(${name} "${dir}")
  ks_folder_sources(srcs "${dir}")
  if(srcs)
    add_library(${name} ${KS_LIBRARY_KIND} ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# What every test process is given.
set(KS_TEST_ENVIRONMENT
    "KS_RESOURCES_DIR=${KS_RESOURCES_DIR};TZ=Asia/Shanghai;LANG=C.UTF-8;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/scripts/lsan.supp")

# One test binary per folder of tests/. CTest runs its tests in batches, one
# process a batch (starting a sanitized program with its fonts costs more than
# most tests), and still reports each test case by name.
set(KS_TEST_BATCH_SIZE 12 CACHE STRING "Test cases a test process runs under CTest")
function(ks_tests name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  ks_folder_sources(srcs "${dir}")
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ks_test_support ${ARG_DEPS} ks_test_main)
  set(env_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.txt)
  file(WRITE ${env_file} "${KS_TEST_ENVIRONMENT}")
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${name}> -D NAME=${name}
      -D CTEST_FILE=${ctest_file} -D RESULTS_DIR=${CMAKE_CURRENT_BINARY_DIR}/results
      -D RUNNER=${CMAKE_SOURCE_DIR}/tests/support/main/batch.sh -D BATCH_SIZE=${KS_TEST_BATCH_SIZE}
      -D WORKING_DIR=${CMAKE_SOURCE_DIR} -D ENV_FILE=${env_file}
      -P ${CMAKE_SOURCE_DIR}/cmake/TestBatches.cmake
    VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS [==[${ctest_file}]==])\n"
    "  include([==[${ctest_file}]==])\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# A test-support library for one area (fake server, simulated instruments, UI driver).
function(ks_support name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC ks_test_support ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ks_test_support ${ARG_DEPS})
  endif()
endfunction()

# One program per source file of a folder (benchmarks, fuzz targets):
# <dir>/<name>.cpp becomes <prefix><name>, linked with the libraries its
# comment "// links: lib lib ..." names and then with LIBS. When the tests are
# built and TEST_ARGS is given, each program is also a test run with those
# arguments (@NAME@ stands for <name>) and the tests' environment with
# TEST_ENVIRONMENT, failing on an abnormal end or on output that matches
# TEST_FAIL.
function(ks_programs_per_file prefix dir)
  cmake_parse_arguments(ARG "" "TEST_FAIL" "LIBS;INCLUDES;TEST_ARGS;TEST_ENVIRONMENT" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
  foreach(src IN LISTS srcs)
    get_filename_component(name ${src} NAME_WE)
    add_executable(${prefix}${name} ${src})
    set_target_properties(${prefix}${name} PROPERTIES UNITY_BUILD OFF)
    file(STRINGS ${src} links_line REGEX "^// links:")
    string(REPLACE "// links:" "" links "${links_line}")
    separate_arguments(links)
    target_link_libraries(${prefix}${name} PRIVATE ${links} ${ARG_LIBS})
    target_include_directories(${prefix}${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${ARG_INCLUDES})
    if(KS_BUILD_TESTS AND ARG_TEST_ARGS)
      string(REPLACE "@NAME@" "${name}" args "${ARG_TEST_ARGS}")
      add_test(NAME ${prefix}${name} COMMAND ${prefix}${name} ${args} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
      set(environment ${KS_TEST_ENVIRONMENT} ${ARG_TEST_ENVIRONMENT})
      set_tests_properties(${prefix}${name} PROPERTIES ENVIRONMENT "${environment}")
      if(ARG_TEST_FAIL)
        set_tests_properties(${prefix}${name} PROPERTIES FAIL_REGULAR_EXPRESSION "${ARG_TEST_FAIL}")
      endif()
    endif()
  endforeach()
endfunction()

# A program of its own that a folder's test binary starts (what happens at a
# process's exit): built with the tests, its path given to them as DEFINE.
function(ks_test_child_program tests program define)
  if(TARGET ${tests})
    add_dependencies(${tests} ${program})
    target_compile_definitions(${tests} PRIVATE ${define}="$<TARGET_FILE:${program}>")
  endif()
endfunction()

# Reverses the order of the sources of every target made under `dir`, so that
# their unity batches are composed the other way round (KS_UNITY_ORDER).
function(ks_reverse_sources dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(srcs ${target} SOURCES)
      if(srcs)
        list(REVERSE srcs)
        set_property(TARGET ${target} PROPERTY SOURCES ${srcs})
      endif()
    endif()
  endforeach()
  get_property(subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subs)
    ks_reverse_sources(${sub})
  endforeach()
endfunction()
