# The Python client's tests: pytest (python3-pytest) in the interpreter the
# extension is built for, against the real servers and the simulated devices.
execute_process(COMMAND ${Python3_EXECUTABLE} -c "import pytest" RESULT_VARIABLE vq_pytest_rc OUTPUT_QUIET ERROR_QUIET)
if(NOT vq_pytest_rc EQUAL 0)
  if(VQ_REQUIRE_ORACLES)
    message(FATAL_ERROR "vqPython: pytest for ${Python3_EXECUTABLE} (python3-pytest) missing; the Python client's tests cannot run.")
  endif()
  message(WARNING "vqPython: pytest for ${Python3_EXECUTABLE} (python3-pytest) missing; skipped: the vqPython_* tests.")
  return()
endif()

set(VQ_PYTHON_TEST_ENV
  "PYTHONPATH=${VQ_PYTHON_DIR}" "PYTHONDONTWRITEBYTECODE=1" "VQ_NO_REALTIME=1"
  "VQ_DATASERVER=$<TARGET_FILE:vqDataServer>" "VQ_SIMDEVICE=$<TARGET_FILE:vqSimDevice>"
  # The C API's column of the poll tables (through ctypes).
  "VQ_VQAPI=$<TARGET_FILE:vqAPI>"
  # The test build of the older server (defined later, resolved at generation).
  "VQ_SERVERKT7=$<TARGET_FILE:vqServerKT7_simdevices>")
if(vq_python_preload)
  list(APPEND VQ_PYTHON_TEST_ENV "LD_PRELOAD=${vq_python_preload}" "VQ_PYTHON_ASAN=1")
endif()
set(VQ_PYTHON_TEST_ENV "${VQ_PYTHON_TEST_ENV}" CACHE INTERNAL "The environment of the Python client's tests")

# One test per pytest file.
function(vq_python_test name file)
  add_test(NAME ${name} COMMAND ${Python3_EXECUTABLE} -m pytest -q -p no:cacheprovider
    ${CMAKE_CURRENT_SOURCE_DIR}/src/test/python/${file})
  set(env ${VQ_PYTHON_TEST_ENV})
  if(vq_python_preload)
    # Leak checks would report the interpreter's own; the rest stays on.
    list(APPEND env "ASAN_OPTIONS=detect_leaks=0")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "vqPython;e2e" TIMEOUT 300 ENVIRONMENT "${env}")
  vq_udp_port_tests(${name})
endfunction()

vq_python_test(vqPython_client test_client.py)
vq_python_test(vqPython_stream_loss test_stream_loss.py)
vq_python_test(vqPython_returns test_returns.py)
vq_python_test(vqPython_poll_events test_poll_events.py)
# Its 18 rows run about four and a half minutes on the sanitizer build of a quiet
# machine (each waits out its event); a loaded one needs more, and its long
# events (VQ_LONG_EVENTS=1 in ctest's environment) about ten minutes.
set_tests_properties(vqPython_poll_events PROPERTIES TIMEOUT 900)
vq_python_test(vqPython_modules test_modules.py)
vq_python_test(vqPython_mistakes test_mistakes.py)
# The same mistakes in the three clients: the C API's column by its program,
# the MATLAB extension's by Octave.
vq_python_test(vqPython_mistakes_alike test_mistakes_alike.py)
if(TARGET vqAPIMistakes)
  set_property(TEST vqPython_mistakes_alike APPEND PROPERTY ENVIRONMENT "VQ_MISTAKES_C=$<TARGET_FILE:vqAPIMistakes>")
endif()
foreach(label vqPython e2e)
  vq_test_programs(${label} vqAPIMistakes vqDAQ)
endforeach()
if(TARGET vqDAQ AND VQ_OCTAVE_CLI)
  set_property(TEST vqPython_mistakes_alike APPEND PROPERTY ENVIRONMENT "VQ_MEX_DIR=$<TARGET_FILE_DIR:vqDAQ>"
    "VQ_OCTAVE=${VQ_OCTAVE_CLI}")
endif()
vq_python_test(vqPython_waits test_waits.py)
vq_python_test(vqPython_replay test_replay.py)
vq_python_test(vqPython_package test_package.py)

# The README's first session, as a user runs it beside tools/run.
add_test(NAME vqPython_first_session COMMAND ${Python3_EXECUTABLE}
  ${PROJECT_SOURCE_DIR}/examples/python/run_first_session.py ${VQ_PYTHON_DIR})
set(vq_first_env ${VQ_PYTHON_TEST_ENV} "VQ_EXAMPLE=$<TARGET_FILE:vqAPIExample>")
if(vq_python_preload)
  list(APPEND vq_first_env "ASAN_OPTIONS=detect_leaks=0")
endif()
set_tests_properties(vqPython_first_session PROPERTIES LABELS "vqPython;examples;e2e" TIMEOUT 300
  ENVIRONMENT "${vq_first_env}")
vq_udp_port_tests(vqPython_first_session)
vq_python_test(vqPython_level1 test_level1.py)
foreach(label vqPython examples e2e)
  vq_test_programs(${label} _vqPython vqPythonStub vqAPI vqDataServer vqSimDevice vqServerKT7_simdevices vqAPIExample)
endforeach()

# The client core's replay of a Python command log runs it with this package.
if(TARGET vqCoreClient_tests)
  target_compile_definitions(vqCoreClient_tests PRIVATE VQ_PYTHON_DIR="${VQ_PYTHON_DIR}"
    VQ_PYTHON3="${Python3_EXECUTABLE}" VQ_PYTHON_PRELOAD="${vq_python_preload}"
    VQ_PYTHON_REPLAY="${CMAKE_CURRENT_SOURCE_DIR}/src/test/python/replay_log.py")
  add_dependencies(vqCoreClient_tests _vqPython)
endif()
