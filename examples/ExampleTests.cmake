# Tests of the example, in the tree's test build.
if(VQ_SANITIZE)
  # The library's C++ checks need the sanitizer runtime's C++ part, which the
  # C driver leaves out; the program itself stays C.
  set_target_properties(vqAPIExample PROPERTIES LINKER_LANGUAGE CXX)
endif()

find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  return()
endif()

# The example against the real server and the simulated device.
add_test(NAME vqAPIExample_run
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/run_example.py $<TARGET_FILE:vqAPIExample>)
set_tests_properties(vqAPIExample_run PROPERTIES
  LABELS "examples;e2e" TIMEOUT 120
  ENVIRONMENT "VQ_DATASERVER=$<TARGET_FILE:vqDataServer>;VQ_SIMDEVICE=$<TARGET_FILE:vqSimDevice>;VQ_NO_REALTIME=1;PYTHONDONTWRITEBYTECODE=1")
vq_udp_port_tests(vqAPIExample_run)
vq_test_programs(examples vqAPIExample vqDataServer vqSimDevice)
vq_test_programs(e2e vqAPIExample vqDataServer vqSimDevice)

# The example built again against an installed tree, through pkg-config and
# through find_package: a broken install fails here.
set(example_sanitize_flags "")
set(example_sanitize_link_flags "")
if(VQ_SANITIZE)
  # A C program loading a sanitized C++ library brings the C++ part of the
  # sanitizer runtime, and the C++ library it needs.
  set(example_sanitize_flags "-fsanitize=address,undefined")
  set(example_sanitize_link_flags "-fsanitize-link-c++-runtime -lstdc++")
endif()
add_test(NAME vqAPIExample_installed
  COMMAND ${CMAKE_COMMAND}
    -DBUILD_DIR=${PROJECT_BINARY_DIR}
    -DEXAMPLE_DIR=${CMAKE_CURRENT_SOURCE_DIR}
    -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/installed
    -DC_COMPILER=${CMAKE_C_COMPILER}
    -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
    -DREADME=${PROJECT_SOURCE_DIR}/README.md
    "-DPYTHON=$<$<TARGET_EXISTS:_vqPython>:${Python3_EXECUTABLE}>"
    "-DPYTHON_PRELOAD=${VQ_PYTHON_PRELOAD}"
    "-DEXTRA_FLAGS=${example_sanitize_flags}"
    "-DEXTRA_LINK_FLAGS=${example_sanitize_link_flags}"
    -P ${CMAKE_CURRENT_SOURCE_DIR}/InstalledBuildTest.cmake)
set_tests_properties(vqAPIExample_installed PROPERTIES LABELS examples TIMEOUT 300)
