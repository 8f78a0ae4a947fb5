# One static library per module folder:
#   src/main/cpp/*.cpp      -> the library
#   src/main/include/       -> its public include directory
#   src/test/cpp/*.cpp      -> <target>_tests, registered with CTest
# A folder with no sources yet becomes an INTERFACE library, so that
# header-only modules and half-built ones link the same way.
include_guard(GLOBAL)
include(GoogleTest)

function(vq_module target)
  # TEST_LOCK: a resource few tests holding it use at once (for example the
  # UDP data port pool of every data server with a network device).
  cmake_parse_arguments(M "" "TEST_LOCK" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/main/cpp/*.cpp)
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src/main/include)
    target_link_libraries(${target} PUBLIC ${M_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/src/main/include)
    target_link_libraries(${target} INTERFACE ${M_DEPS})
  endif()

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/test/cpp/*.cpp)
  if(tests AND VQ_BUILD_TESTS)
    add_executable(${target}_tests ${tests})
    target_include_directories(${target}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/test/cpp)
    target_link_libraries(${target}_tests PRIVATE ${target} ${M_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    if(M_TEST_LOCK)
      # A data server with a network device takes the next free port of its
      # UDP data port pool, so a few such servers can run side by side: each
      # test takes one of the lock's slots (cmake/TestResources.json) for as
      # long as it runs, whichever is free, which bounds how many servers
      # start together however many such tests a module has.
      gtest_discover_tests(${target}_tests
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 300 LABELS ${target} RESOURCE_GROUPS ${M_TEST_LOCK}:1)
    else()
      gtest_discover_tests(${target}_tests
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 300 LABELS ${target})
    endif()
  endif()
endfunction()

# The programs a label's tests run besides the module's test binary: the
# label's test target `<label>_tests` builds them too (a label without a test
# binary gets that target here), so that building it is all `ctest -L
# '^<label>$'` needs. A program this configuration leaves out (no Octave, no
# pybind11, no fuzzing) is skipped; the check is made once every folder is
# read, so a program may come from a folder read later.
function(vq_test_programs label)
  if(NOT TARGET ${label}_tests)
    add_custom_target(${label}_tests)
  endif()
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL vq_depend_on_programs [[${label}_tests]] ${ARGN})")
  get_property(costed DIRECTORY PROPERTY VQ_COST_BY_TIMEOUT)
  if(NOT costed)
    set_property(DIRECTORY PROPERTY VQ_COST_BY_TIMEOUT ON)
    cmake_language(DEFER CALL vq_cost_by_timeout)
  endif()
endfunction()

# CTest starts the costliest tests first, but a fresh build folder has no
# record of their times: until it has, a test's bound (times the cores it
# takes) stands for its cost, so that the long checks do not start last and
# run on alone. Called at the end of each folder with tests.
function(vq_cost_by_timeout)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} TIMEOUT timeout)
    get_test_property(${test} COST cost)
    if(timeout AND NOT cost)
      get_test_property(${test} PROCESSORS processors)
      if(NOT processors)
        set(processors 1)
      endif()
      math(EXPR cost "${timeout} * ${processors}")
      set_tests_properties(${test} PROPERTIES COST ${cost})
    endif()
  endforeach()
endfunction()

function(vq_depend_on_programs target)
  foreach(program ${ARGN})
    if(TARGET ${program})
      add_dependencies(${target} ${program})
    endif()
  endforeach()
endfunction()

# A benchmark: one executable per source file, with the shared benchmark
# helpers (vqBenchSupport) on its include path.
function(vq_benchmark name source)
  cmake_parse_arguments(B "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${B_DEPS} vqBenchSupport benchmark::benchmark)
endfunction()

# Tests that start a data server with a simulated network device outside the
# GoogleTest cases above: each such test takes one slot of a pool of their own
# (cmake/TestResources.json) while it runs, any slot that is free, so that a
# few run side by side and a long one never holds up a queue behind it.
function(vq_udp_port_tests)
  set_tests_properties(${ARGN} PROPERTIES RESOURCE_GROUPS qmb_udp_ports_e:1)
endfunction()

# The sanitizer runtime that an extension of the sanitized build needs
# preloaded into its uninstrumented host (Python, Octave); empty elsewhere.
function(vq_sanitizer_runtime out)
  set(runtime "")
  if(VQ_SANITIZE)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      set(name libclang_rt.asan-x86_64.so)
    else()
      set(name libasan.so)
    endif()
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
      OUTPUT_VARIABLE runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  set(${out} "${runtime}" PARENT_SCOPE)
endfunction()

# Whether a file's text includes one of the headers named (by the name a
# quoted include gives).
function(vq_includes_one_of text names out)
  foreach(base IN LISTS names)
    string(FIND "${text}" "\"${base}\"" at)
    if(at GREATER -1)
      set(${out} ON PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} OFF PARENT_SCOPE)
endfunction()

# The paths a test is given (its programs, scripts and resources) are compile
# definitions that name this checkout and build folder. Given to a whole
# target they make each of its objects one folder's own, which no clone
# elsewhere reuses from ccache: each goes only to the sources that name it,
# or that include (through any depth of quoted includes) a header of the
# target's folders or include folders that does. Called once every folder is
# read, from the top.
function(vq_path_definitions_to_sources dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(definitions ${target} COMPILE_DEFINITIONS)
    if(NOT definitions)
      continue()
    endif()
    set(kept)
    set(paths)
    foreach(definition IN LISTS definitions)
      if(definition MATCHES "^[A-Za-z0-9_]+=.*(TARGET_FILE|${PROJECT_SOURCE_DIR}|${PROJECT_BINARY_DIR})")
        list(APPEND paths "${definition}")
      else()
        list(APPEND kept "${definition}")
      endif()
    endforeach()
    if(NOT paths)
      continue()
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    get_target_property(include_dirs ${target} INCLUDE_DIRECTORIES)
    set(files)
    set(folders)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\$<" OR NOT source MATCHES "\\.(cpp|cc|c)$")
        continue()
      endif()
      get_filename_component(file ${source} ABSOLUTE BASE_DIR ${source_dir})
      list(APPEND files ${file})
      get_filename_component(folder ${file} DIRECTORY)
      list(APPEND folders ${folder})
    endforeach()
    foreach(folder IN LISTS include_dirs)
      if(NOT folder MATCHES "\\$<" AND folder MATCHES "^${PROJECT_SOURCE_DIR}/")
        list(APPEND folders ${folder})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES folders)
    set(headers)
    foreach(folder IN LISTS folders)
      file(GLOB found ${folder}/*.hpp ${folder}/*.h)
      list(APPEND headers ${found})
    endforeach()
    foreach(definition IN LISTS paths)
      string(REGEX REPLACE "=.*" "" name "${definition}")
      set(pattern "(^|[^A-Za-z0-9_])${name}([^A-Za-z0-9_]|$)")
      # The headers that name it, by the name they are included by, and then
      # the headers that include one of those, until no more are found.
      set(naming)
      set(others)
      foreach(header IN LISTS headers)
        file(READ ${header} text)
        if(text MATCHES "${pattern}")
          get_filename_component(base ${header} NAME)
          list(APPEND naming ${base})
        else()
          list(APPEND others ${header})
        endif()
      endforeach()
      set(grown ON)
      while(grown)
        set(grown OFF)
        set(rest)
        foreach(header IN LISTS others)
          file(READ ${header} text)
          vq_includes_one_of("${text}" "${naming}" includes)
          if(includes)
            get_filename_component(base ${header} NAME)
            list(APPEND naming ${base})
            set(grown ON)
          else()
            list(APPEND rest ${header})
          endif()
        endforeach()
        set(others ${rest})
      endwhile()
      foreach(file IN LISTS files)
        file(READ ${file} text)
        vq_includes_one_of("${text}" "${naming}" uses)
        if(uses OR text MATCHES "${pattern}")
          set_property(SOURCE ${file} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_DEFINITIONS "${definition}")
        endif()
      endforeach()
    endforeach()
    set_property(TARGET ${target} PROPERTY COMPILE_DEFINITIONS "${kept}")
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    vq_path_definitions_to_sources(${subdir})
  endforeach()
endfunction()
