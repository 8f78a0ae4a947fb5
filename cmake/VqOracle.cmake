# Oracles: independent programs (GNU Octave, SciPy, mkoctfile) that check this
# code's results. Without one its tests cannot exist; a developer's own build
# then skips them and names them, and VQ_REQUIRE_ORACLES (tools/test sets it)
# turns the missing oracle into a configure error, so that no oracle test
# vanishes from a test run unnoticed.
include_guard(GLOBAL)
option(VQ_REQUIRE_ORACLES "A missing test oracle (Octave, SciPy, mkoctfile) is a configure error" OFF)

# vq_find_oracle(<var> <program> FOR <what is skipped without it>
#                [PATHS <dir>...] [PYTHON_MODULES <module>...])
# Sets <var> to the program's path, or to nothing after saying what is
# skipped (an error under VQ_REQUIRE_ORACLES). PYTHON_MODULES: modules the
# program (a Python interpreter) must import.
function(vq_find_oracle var program)
  cmake_parse_arguments(O "" "FOR" "PATHS;PYTHON_MODULES" ${ARGN})
  if(O_PATHS)
    find_program(${var} ${program} PATHS ${O_PATHS} NO_DEFAULT_PATH)
  else()
    find_program(${var} ${program})
  endif()
  set(missing "")
  if(NOT ${var})
    set(missing "${program}")
  elseif(O_PYTHON_MODULES)
    string(REPLACE ";" ", " modules "${O_PYTHON_MODULES}")
    execute_process(COMMAND ${${var}} -c "import ${modules}" RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    if(NOT rc EQUAL 0)
      set(missing "${modules} for ${${var}}")
    endif()
  endif()
  if(missing STREQUAL "")
    return()
  endif()
  set(${var} "" PARENT_SCOPE)
  if(VQ_REQUIRE_ORACLES)
    message(FATAL_ERROR "Oracle missing: ${missing}; ${O_FOR} cannot run. "
                        "tools/deps.sh lists the packages (VQ_TEST_PACKAGES).")
  endif()
  message(WARNING "Oracle missing: ${missing}; skipped: ${O_FOR}.")
endfunction()
