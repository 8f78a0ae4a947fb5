# cmake -DCOMPILER=... -DINCLUDE=<dir> -DSOURCE=<file> -P QuietCompile.cmake
# Compiles one source for syntax only and fails when the compiler prints
# anything: a warning, or a note such as a library's deprecation message.
execute_process(COMMAND ${COMPILER} -std=c++17 -Wall -Wextra -fsyntax-only -I${INCLUDE} ${SOURCE}
                RESULT_VARIABLE result OUTPUT_VARIABLE printed ERROR_VARIABLE printed)
if(NOT result EQUAL 0 OR NOT printed STREQUAL "")
  message(FATAL_ERROR "${SOURCE} does not compile quietly:\n${printed}")
endif()
