# Tests of the MATLAB extension: Octave scripts in octave-cli, most of them
# beside the real data server and the simulated device.
vq_find_oracle(VQ_OCTAVE_CLI octave-cli FOR "the vqDAQ_octave_* tests of the MATLAB extension")
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  vq_find_oracle(VQ_DAQ_PYTHON3 python3 FOR "the vqDAQ_octave_* tests of the MATLAB extension (their runner)")
endif()
if(NOT VQ_OCTAVE_CLI OR NOT Python3_Interpreter_FOUND)
  return()
endif()

# The extension with the test module registered as "sweep" (the test build
# only), for the module commands.
vq_mex(vqDAQ_testmodule ${CMAKE_CURRENT_BINARY_DIR}/testmodule ${CMAKE_CURRENT_SOURCE_DIR}/src/test/probe/TestModuleMaker.cpp)
target_link_libraries(vqDAQ_testmodule PRIVATE vqTestSupportHeaders)

# A second MEX file that converts node trees of every kind made in the test,
# so that Octave checks the classes and shapes the conversion builds.
add_library(vqDAQKindsProbe MODULE ${CMAKE_CURRENT_SOURCE_DIR}/src/test/probe/KindsProbeMex.cpp)
target_link_libraries(vqDAQKindsProbe PRIVATE vqDAQLib -L${vq_octave_libdir} octinterp octave)
set_target_properties(vqDAQKindsProbe PROPERTIES PREFIX "" SUFFIX ".mex" OUTPUT_NAME vqDAQKindsProbe
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/probe)
target_link_options(vqDAQKindsProbe PRIVATE "LINKER:-z,nodelete")

# The sanitized extension needs the sanitizer runtime in the host process.
vq_sanitizer_runtime(vq_preload)

set(vq_runner ${CMAKE_CURRENT_SOURCE_DIR}/src/test/python/run_octave.py)
set(vq_env "VQ_OCTAVE=${VQ_OCTAVE_CLI};VQ_DATASERVER=$<TARGET_FILE:vqDataServer>;VQ_SIMDEVICE=$<TARGET_FILE:vqSimDevice>;VQ_PRELOAD=${vq_preload};PYTHONDONTWRITEBYTECODE=1")
set(vq_mex_dir $<TARGET_FILE_DIR:vqDAQ>)
set(vq_test_mex_dir $<TARGET_FILE_DIR:vqDAQ_testmodule>)

# name, mex folder, script, runner options
function(vq_octave_test name dir script)
  add_test(NAME ${name} COMMAND ${Python3_EXECUTABLE} ${vq_runner} ${dir} ${script} ${ARGN})
  set_tests_properties(${name} PROPERTIES LABELS "vqDAQ;e2e" TIMEOUT 300 ENVIRONMENT "${vq_env}")
  if("--server" IN_LIST ARGN)
    vq_udp_port_tests(${name})
  endif()
endfunction()

vq_octave_test(vqDAQ_octave_offline ${vq_mex_dir} vqdaq_offline)
vq_octave_test(vqDAQ_octave_commands ${vq_mex_dir} vqdaq_commands --server)
vq_octave_test(vqDAQ_octave_errors ${vq_mex_dir} vqdaq_errors --server)
vq_octave_test(vqDAQ_octave_modules ${vq_test_mex_dir} vqdaq_modules --server)
vq_octave_test(vqDAQ_octave_module_errors ${vq_mex_dir} vqdaq_module_errors --server)
vq_octave_test(vqDAQ_octave_module_mends ${vq_mex_dir} vqdaq_module_mends --server)
vq_octave_test(vqDAQ_octave_kinds $<TARGET_FILE_DIR:vqDAQKindsProbe> vqdaq_kinds)
vq_octave_test(vqDAQ_octave_poll_gaps ${vq_mex_dir} vqdaq_poll_gaps --server --drops)
foreach(kind demod aux dio)
  vq_octave_test(vqDAQ_octave_stream_loss_${kind} ${vq_mex_dir} "vqdaq_stream_loss('${kind}')" --server --drops --streams)
endforeach()
vq_octave_test(vqDAQ_octave_poll_raise ${vq_mex_dir} vqdaq_poll_raise --server --drops)
# The data server stopped for 3 s, four times, under polls at 100 kSa/s.
vq_octave_test(vqDAQ_octave_poll_stall_raise ${vq_mex_dir} "vqdaq_poll_stall(5, 4)" --server --fast)
vq_octave_test(vqDAQ_octave_poll_stall_fill ${vq_mex_dir} "vqdaq_poll_stall(1, 4)" --server --fast)
# Twice at 1 MSa/s.
vq_octave_test(vqDAQ_octave_poll_stall_raise_1M ${vq_mex_dir} "vqdaq_poll_stall(5, 2, 1e6)" --server --fast)
vq_octave_test(vqDAQ_octave_poll_stall_fill_1M ${vq_mex_dir} "vqdaq_poll_stall(1, 2, 1e6)" --server --fast)
vq_octave_test(vqDAQ_octave_server_restart ${vq_mex_dir} vqdaq_server_restart --server --restart --fast)
# The data server stopped (SIGSTOP) under a connection, then going on.
vq_octave_test(vqDAQ_octave_stopped ${vq_mex_dir} vqdaq_stopped --server)
vq_octave_test(vqDAQ_octave_sync_fresh ${vq_mex_dir} vqdaq_sync_fresh --server --model)
vq_octave_test(vqDAQ_octave_priority ${vq_mex_dir} vqdaq_priority --server --no-realtime-cap)
# Octave's exit with the connection still open: alone, with a running
# module, and with a running module whose server has gone.
foreach(state open module gone)
  vq_octave_test(vqDAQ_octave_exit_${state} ${vq_mex_dir} "vqdaq_exit('${state}')" --server --quiet-exit)
endforeach()

# The README's first session, as a user runs it beside tools/run.
add_test(NAME vqDAQ_first_session COMMAND ${Python3_EXECUTABLE}
  ${PROJECT_SOURCE_DIR}/examples/octave/run_first_session.py $<TARGET_FILE:vqDAQ>)
set_tests_properties(vqDAQ_first_session PROPERTIES LABELS "vqDAQ;examples;e2e" TIMEOUT 300
  ENVIRONMENT "${vq_env}")
vq_udp_port_tests(vqDAQ_first_session)
foreach(label vqDAQ examples e2e)
  vq_test_programs(${label} vqDAQ vqDAQ_testmodule vqDAQKindsProbe vqDataServer vqSimDevice)
endforeach()

# The users' list of commands names every command of the dispatcher, and no other.
add_test(NAME vqDAQ_commands_doc COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/src/test/python/check_commands_doc.py
  ${CMAKE_CURRENT_SOURCE_DIR}/src/main/cpp ${PROJECT_SOURCE_DIR}/docs/vqDAQ-commands.md)
set_tests_properties(vqDAQ_commands_doc PROPERTIES LABELS vqDAQ)

# The extension exports its entry point only.
add_test(NAME vqDAQ_exports COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DMEX=$<TARGET_FILE:vqDAQ>
  -P ${CMAKE_CURRENT_SOURCE_DIR}/src/test/CheckExports.cmake)
set_tests_properties(vqDAQ_exports PROPERTIES LABELS vqDAQ)
