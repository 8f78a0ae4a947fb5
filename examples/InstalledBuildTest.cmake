# Installs the build tree into a fresh prefix, then builds the example
# against that prefix twice: as its own CMake project through
# find_package(vqAPI), and with the C compiler alone through pkg-config.
# Each program must load the installed library: run against a port where no
# server listens, it reports the failed connect.
#   cmake -DBUILD_DIR=... -DEXAMPLE_DIR=... -DWORK_DIR=... -DC_COMPILER=... -DLIBDIR=lib
#         [-DEXTRA_FLAGS="..."] [-DEXTRA_LINK_FLAGS="..."] [-DREADME=README.md]
#         [-DPYTHON=python3 [-DPYTHON_PRELOAD=<sanitizer runtime>]] -P InstalledBuildTest.cmake

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

# A program built against the installed library connects to a closed port:
# it must start (the library loads) and report the refused connection.
function(check_program program)
  execute_process(COMMAND ${program} 127.0.0.1 1 RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 1 OR NOT err MATCHES "vqAPIConnectEx failed")
    message(FATAL_ERROR "${program} against a closed port gave ${status}:\n${out}\n${err}")
  endif()
endfunction()

separate_arguments(extra UNIX_COMMAND "${EXTRA_FLAGS}")
separate_arguments(extra_link UNIX_COMMAND "${EXTRA_LINK_FLAGS}")
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(libdir ${prefix}/${LIBDIR})
foreach(file bin/vqDataServer include/vqAPI.h ${LIBDIR}/pkgconfig/vqAPI.pc ${LIBDIR}/cmake/vqAPI/vqAPIConfig.cmake
             ${LIBDIR}/libvqAPI.so ${LIBDIR}/libvqLV.so include/vqLV.h)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "Not installed: ${file}")
  endif()
endforeach()

# The README names everything the install puts in place (a versioned library
# by its plain name, the CMake package and the web pages by their folders,
# the MATLAB extension by its name).
if(README)
  file(READ ${README} readme)
  file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
  foreach(file ${installed})
    string(REGEX REPLACE "\\.so\\.[0-9.]+$" ".so" named "${file}")
    string(REGEX REPLACE "^(.*/cmake/vqAPI)/.*" "\\1" named "${named}")
    string(REGEX REPLACE "^(share/vqwebserver/html)/.*" "\\1" named "${named}")
    string(REGEX REPLACE "^(lib/python3/dist-packages/norvex)/.*" "\\1" named "${named}")
    string(REGEX REPLACE "^.*/octave/.*/(vqDAQ\\.mex)$" "\\1" named "${named}")
    string(FIND "${readme}" "`${named}`" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "README.md does not name the installed ${file} (as `${named}`)")
    endif()
  endforeach()
endif()
# The Python client loads from the installed package and reports a refused
# connection as its exception.
if(PYTHON)
  set(env PYTHONPATH=${prefix}/lib/python3/dist-packages PYTHONDONTWRITEBYTECODE=1)
  if(PYTHON_PRELOAD)
    list(APPEND env LD_PRELOAD=${PYTHON_PRELOAD} ASAN_OPTIONS=detect_leaks=0)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${PYTHON} -c
    "import norvex.vqPython as vq\ntry:\n  vq.vqDAQServer('127.0.0.1', 1)\nexcept vq.vqAPIError as e:\n  print(vq.__file__, e.code)"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out MATCHES "^${prefix}/lib/python3/dist-packages/norvex/vqPython.py [0-9]+")
    message(FATAL_ERROR "The installed Python client gave ${status}:\n${out}\n${err}")
  endif()
endif()
execute_process(COMMAND readelf -d ${libdir}/libvqAPI.so OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT dynamic MATCHES "Library soname: \\[libvqAPI\\.so\\.[0-9]+\\]")
  message(FATAL_ERROR "libvqAPI.so has no versioned SONAME:\n${dynamic}")
endif()

# CMake users.
string(JOIN " " flags ${extra})
string(JOIN " " link_flags ${extra} ${extra_link})
run(${CMAKE_COMMAND} -S ${EXAMPLE_DIR} -B ${WORK_DIR}/cmake-build -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_C_FLAGS=${flags}" "-DCMAKE_EXE_LINKER_FLAGS=${link_flags}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-build)
check_program(${WORK_DIR}/cmake-build/vqAPIExample)

# pkg-config users.
set(ENV{PKG_CONFIG_PATH} ${libdir}/pkgconfig)
execute_process(COMMAND pkg-config --cflags --libs vqAPI RESULT_VARIABLE status OUTPUT_VARIABLE pc
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know vqAPI")
endif()
separate_arguments(pc UNIX_COMMAND "${pc}")
run(${C_COMPILER} -std=c99 ${extra} ${EXAMPLE_DIR}/vqAPIExample.c ${pc} -lm ${extra_link} -o ${WORK_DIR}/pc-example)
set(ENV{LD_LIBRARY_PATH} ${libdir})
check_program(${WORK_DIR}/pc-example)
