# Debian packages of the deliverables: CPack's DEB generator, one install
# component per package (the component is the package's name), versions from
# the project's version, library dependencies from dpkg-shlibdeps.
# `tools/package` builds them into build/packages/.
#
# The servers' system files (unit, options file, system user, udev rule) and
# each package's copyright and changelog live at the absolute places Debian
# gives them, so they are EXCLUDE_FROM_ALL: a plain `cmake --install` into a
# prefix leaves them out, CPack's per-component install takes them.
#
# Included once every target exists. A package whose component has no
# install rule in this configuration (its deliverable is not built here) is
# left out and named in packaging/missing.txt, which `tools/package` refuses.
include_guard(GLOBAL)

set(VQ_PACKAGE_MAINTAINER "norvex instruments <support@norvex.example>" CACHE STRING
  "Maintainer field of the Debian packages")
# The release (Debian revision) is chosen per packaging run (tools/package
# --release N, VQ_PACKAGE_RELEASE in cpack's environment), by default the
# newest entry of packaging/changelog; a value an older tree cached is dropped.
unset(VQ_PACKAGE_RELEASE CACHE)
include(${CMAKE_CURRENT_LIST_DIR}/PackageChangelog.cmake)
set(vq_changelog ${PROJECT_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vq_changelog})
vq_changelog_release(${vq_changelog} ${PROJECT_VERSION} VQ_PACKAGE_RELEASE)

# Where Debian 12 keeps units, udev rules and system users of packages.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_get_variable(vq_unit_dir systemd systemdsystemunitdir)
  pkg_get_variable(vq_sysusers_dir systemd sysusersdir)
endif()
if(NOT vq_unit_dir)
  set(vq_unit_dir /lib/systemd/system)
endif()
if(NOT vq_sysusers_dir)
  set(vq_sysusers_dir /usr/lib/sysusers.d)
endif()
set(vq_udev_rules_dir /lib/udev/rules.d)
set(vq_sysctl_dir /usr/lib/sysctl.d)
# Read with file(READ), which configure_file's dependency tracking misses.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/maintainer/postinst-udev)

set(vq_packaging_src ${PROJECT_SOURCE_DIR}/packaging)
set(vq_packaging_bin ${PROJECT_BINARY_DIR}/packaging)

# Every package: a copyright file and the Debian changelog of the release
# being made (written at install time, see PackageChangelog.cmake), each in
# the package's doc folder.
function(vq_package_docs package)
  set(dir ${vq_packaging_bin}/${package})
  file(MAKE_DIRECTORY ${dir})
  # SOURCE_DATE_EPOCH (the last commit's time, from tools/package) when set.
  string(TIMESTAMP VQ_COPYRIGHT_YEAR "%Y" UTC)
  configure_file(${vq_packaging_src}/copyright ${dir}/copyright @ONLY)
  install(FILES ${dir}/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${package} EXCLUDE_FROM_ALL)
  install(CODE "include(\"${CMAKE_CURRENT_FUNCTION_LIST_DIR}/PackageChangelog.cmake\")
    vq_package_changelog(\"${vq_changelog}\" file)
    vq_package_release(\"\${file}\" ${PROJECT_VERSION} release)
    vq_write_changelog(\"\${file}\" ${PROJECT_VERSION} \${release}
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/doc/${package}/changelog.Debian.gz\")"
    COMPONENT ${package} EXCLUDE_FROM_ALL)
endfunction()

# A server's package: its unit, its options file in /etc/default (a
# conffile), its system user and the maintainer scripts that create the user
# and enable the service. POSTINST_EXTRA: files of shell lines the postinst
# runs on configure, in turn.
function(vq_service_package package description)
  cmake_parse_arguments(S "" "" "POSTINST_EXTRA" ${ARGN})
  set(dir ${vq_packaging_bin}/${package})
  file(MAKE_DIRECTORY ${dir})
  set(VQ_PACKAGE ${package})
  set(VQ_POSTINST_EXTRA "")
  foreach(extra ${S_POSTINST_EXTRA})
    file(READ ${extra} lines)
    string(APPEND VQ_POSTINST_EXTRA "${lines}")
    # Read here, not by configure_file: an edit of it configures again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${extra})
  endforeach()
  foreach(script postinst prerm postrm)
    configure_file(${vq_packaging_src}/maintainer/${script}.in ${dir}/${script} @ONLY)
  endforeach()
  file(WRITE ${dir}/conffiles "/etc/default/${package}\n")
  file(WRITE ${dir}/${package}.conf "u ${package} - \"${description}\" /nonexistent\n")
  install(FILES ${vq_packaging_src}/${package}.service DESTINATION ${vq_unit_dir}
    COMPONENT ${package} EXCLUDE_FROM_ALL)
  install(FILES ${vq_packaging_src}/default/${package} DESTINATION /etc/default
    COMPONENT ${package} EXCLUDE_FROM_ALL)
  install(FILES ${dir}/${package}.conf DESTINATION ${vq_sysusers_dir}
    COMPONENT ${package} EXCLUDE_FROM_ALL)
  string(TOUPPER ${package} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_CONTROL_EXTRA
    ${dir}/conffiles ${dir}/postinst ${dir}/prerm ${dir}/postrm PARENT_SCOPE)
endfunction()

# A server's manual page, made by help2man from its --help (the options
# table on) and packaging/man/<program>.h2m (its examples, files and
# related pages).
find_program(VQ_HELP2MAN help2man)
function(vq_manual_page package target name)
  if(NOT VQ_HELP2MAN)
    message(STATUS "Packages: ${package} without its manual page: help2man is not installed.")
    return()
  endif()
  set(dir ${vq_packaging_bin}/${package})
  set(page ${dir}/${target}.1)
  file(GENERATE OUTPUT ${dir}/${target}-help
    CONTENT "#!/bin/sh\n[ \"$1\" = --version ] && exec echo '${target} ${PROJECT_VERSION}'\nexec '${vq_packaging_src}/man/help-for-man' \"$<TARGET_FILE:${target}>\"\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${VQ_HELP2MAN} --no-info --section=1 --name=${name} --version-string=${PROJECT_VERSION}
      --include=${vq_packaging_src}/man/${target}.h2m --output=${page} ${dir}/${target}-help
    COMMAND sed -i "s/${target}-help/${target}/gI" ${page}
    COMMAND gzip -9nf ${page}
    DEPENDS ${target} ${vq_packaging_src}/man/${target}.h2m ${vq_packaging_src}/man/help-for-man VERBATIM)
  add_custom_target(${target}_manpage ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${package} EXCLUDE_FROM_ALL)
endfunction()

# The packages, each with its section, its dependencies beyond the
# libraries', its description, and what it takes to build it (vq_need_*,
# the message when it is missing). Optional ones are skipped with a message.
set(vq_packages vqdataserver vqserverkt7 vqwebserver libvqapi15 libvqapi-dev libvqlv15 octave-vqdaq)
set(vq_optional_packages python3-norvex)

# deb-systemd-helper and deb-systemd-invoke.
set(vq_server_depends "adduser, init-system-helpers (>= 1.54~)")
set(CPACK_DEBIAN_VQDATASERVER_PACKAGE_SECTION science)
set(CPACK_DEBIAN_VQDATASERVER_PACKAGE_DEPENDS "${vq_server_depends}")
set(CPACK_COMPONENT_VQDATASERVER_DESCRIPTION "data server of the norvex lock-in amplifiers
vqDataServer finds the second-family instruments on the network, on USB and
on PCIe and serves any number of client programs (C API, MATLAB extension,
LabVIEW library, web server). It runs as the service vqdataserver under a
system user of its own; its options are in /etc/default/vqdataserver.")
set(vq_need_vqdataserver "the data server vqDataServer")

set(CPACK_DEBIAN_VQSERVERKT7_PACKAGE_SECTION science)
set(CPACK_DEBIAN_VQSERVERKT7_PACKAGE_DEPENDS "${vq_server_depends}")
set(CPACK_COMPONENT_VQSERVERKT7_DESCRIPTION "server of the first-family norvex USB lock-in amplifiers
vqServerKT7 serves the first, USB-only family of instruments to client
programs in a plain-text command language and in the binary protocol of the
C API. It runs as the service vqserverkt7 under a system user of its own,
which a udev rule gives the instruments; its options are in
/etc/default/vqserverkt7.")
set(vq_need_vqserverkt7 "the older server vqServerKT7")

set(CPACK_DEBIAN_VQWEBSERVER_PACKAGE_SECTION science)
set(CPACK_DEBIAN_VQWEBSERVER_PACKAGE_DEPENDS "${vq_server_depends}")
# A lab's web-only PC reaches data servers on other PCs.
set(CPACK_DEBIAN_VQWEBSERVER_PACKAGE_SUGGESTS vqdataserver)
set(CPACK_COMPONENT_VQWEBSERVER_DESCRIPTION "web server of the norvex lock-in amplifiers
vqWebServer serves the browser user interface of the instruments, connected
to a data server. It runs as the service vqwebserver under a system user of
its own, after the data server's service where both are installed; its
options are in /etc/default/vqwebserver.")
set(vq_need_vqwebserver "the web server vqWebServer")

# The shared libraries' packages run ldconfig by its trigger.
set(CPACK_DEBIAN_LIBVQAPI15_PACKAGE_CONTROL_EXTRA ${vq_packaging_src}/maintainer/triggers)
set(CPACK_DEBIAN_LIBVQLV15_PACKAGE_CONTROL_EXTRA ${vq_packaging_src}/maintainer/triggers)
set(CPACK_DEBIAN_LIBVQAPI15_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_LIBVQAPI15_DESCRIPTION "C API of the norvex lock-in amplifiers
libvqAPI connects C programs to the data server and to the older server:
get and set instrument settings, subscribe to and poll streamed data.")
set(vq_need_libvqapi15 "the C API libvqAPI")

set(CPACK_DEBIAN_LIBVQAPI-DEV_PACKAGE_SECTION libdevel)
# Set per run in CPackProjectConfig.cmake, with the release of that run.
set(CPACK_COMPONENT_LIBVQAPI-DEV_DESCRIPTION "C API of the norvex lock-in amplifiers (development files)
The header vqAPI.h, the pkg-config file vqAPI.pc and the CMake package
vqAPI (find_package(vqAPI), target vqAPI::vqAPI) to build programs with
libvqAPI.")
set(vq_need_libvqapi-dev "the C API libvqAPI")

set(CPACK_DEBIAN_LIBVQLV15_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_LIBVQLV15_DESCRIPTION "LabVIEW library of the norvex lock-in amplifiers
libvqLV carries the whole C API and the functions LabVIEW programs call to
poll data into LabVIEW clusters. It loads only inside LabVIEW.")
set(vq_need_libvqlv15 "the LabVIEW library libvqLV")

set(CPACK_DEBIAN_OCTAVE-VQDAQ_PACKAGE_SECTION math)
set(CPACK_COMPONENT_OCTAVE-VQDAQ_DESCRIPTION "MATLAB extension of the norvex lock-in amplifiers for GNU Octave
vqDAQ.mex connects GNU Octave to the data server: settings, streamed data,
and the measurement modules (sweeper, zoom FFT and others). It is installed
in Octave's site folder, so vqDAQ is found without addpath.")
set(vq_need_octave-vqdaq "the MATLAB extension vqDAQ (needs GNU Octave's development files, liboctave-dev)")

set(CPACK_DEBIAN_PYTHON3-NORVEX_PACKAGE_SECTION python)
# The extension is built for one interpreter version; its results are numpy
# arrays. The maintainer scripts byte-compile and clean as Debian's do.
set(CPACK_DEBIAN_PYTHON3-NORVEX_PACKAGE_CONTROL_EXTRA
  ${vq_packaging_bin}/python3-norvex/postinst ${vq_packaging_bin}/python3-norvex/prerm)
set(CPACK_COMPONENT_PYTHON3-NORVEX_DESCRIPTION "Python client of the norvex lock-in amplifiers
The Python module norvex connects Python programs to the data server.")
set(vq_need_python3-norvex "the Python client norvex (needs pybind11-dev)")

get_cmake_property(vq_components COMPONENTS)
if("python3-norvex" IN_LIST vq_components)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  math(EXPR vq_python_next "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON3-NORVEX_PACKAGE_DEPENDS
    "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${vq_python_next}), python3-numpy")
  foreach(script postinst prerm)
    configure_file(${vq_packaging_src}/maintainer/python3-norvex.${script}
      ${vq_packaging_bin}/python3-norvex/${script} COPYONLY)
  endforeach()
endif()

if(TARGET vqDataServer)
  vq_service_package(vqdataserver "norvex data server"
    POSTINST_EXTRA ${vq_packaging_src}/maintainer/postinst-udev ${vq_packaging_src}/maintainer/postinst-sysctl)
  vq_manual_page(vqdataserver vqDataServer "data server of the norvex lock-in amplifiers")
  install(FILES ${vq_packaging_src}/60-vqdataserver.rules DESTINATION ${vq_udev_rules_dir}
    COMPONENT vqdataserver EXCLUDE_FROM_ALL)
  install(FILES ${vq_packaging_src}/sysctl/60-vqdataserver.conf DESTINATION ${vq_sysctl_dir}
    COMPONENT vqdataserver EXCLUDE_FROM_ALL)
  # The README's drop-in for an instrument PC of a lab with several PCs.
  install(FILES ${vq_packaging_src}/examples/vqdataserver-firewall.conf
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vqdataserver/examples RENAME firewall.conf
    COMPONENT vqdataserver EXCLUDE_FROM_ALL)
endif()
if(TARGET vqServerKT7)
  vq_service_package(vqserverkt7 "norvex USB server"
    POSTINST_EXTRA ${vq_packaging_src}/maintainer/postinst-udev)
  vq_manual_page(vqserverkt7 vqServerKT7 "server of the first-family norvex USB lock-in amplifiers")
  install(FILES ${vq_packaging_src}/60-vqserverkt7.rules DESTINATION ${vq_udev_rules_dir}
    COMPONENT vqserverkt7 EXCLUDE_FROM_ALL)
endif()
if(TARGET vqWebServer)
  vq_service_package(vqwebserver "norvex web server"
    POSTINST_EXTRA ${vq_packaging_src}/maintainer/postinst-token)
  vq_manual_page(vqwebserver vqWebServer "web server of the norvex lock-in amplifiers")
endif()

set(vq_present "")
set(vq_missing "")
foreach(package ${vq_packages} ${vq_optional_packages})
  if(package IN_LIST vq_components)
    list(APPEND vq_present ${package})
    vq_package_docs(${package})
  elseif(package IN_LIST vq_optional_packages)
    message(STATUS "Packages: ${package} skipped, this configuration does not build ${vq_need_${package}}.")
  else()
    string(APPEND vq_missing "${package}: ${vq_need_${package}} is not built in this configuration\n")
  endif()
endforeach()
file(WRITE ${vq_packaging_bin}/missing.txt "${vq_missing}")
file(WRITE ${vq_packaging_bin}/packages.txt "")
foreach(package ${vq_present})
  file(APPEND ${vq_packaging_bin}/packages.txt "${package}\n")
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norvex)
set(CPACK_PACKAGE_VENDOR "norvex instruments")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VQ_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_COMPONENTS_ALL ${vq_present})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VQ_PACKAGE_RELEASE})
set(VQ_CHANGELOG_MODULE ${CMAKE_CURRENT_LIST_DIR}/PackageChangelog.cmake)
configure_file(${vq_packaging_src}/CPackProjectConfig.cmake.in ${vq_packaging_bin}/CPackProjectConfig.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${vq_packaging_bin}/CPackProjectConfig.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
if(VQ_MKOCTFILE AND "octave-vqdaq" IN_LIST vq_present)
  # The MATLAB extension links Octave's libraries from Octave's own folder.
  execute_process(COMMAND ${VQ_MKOCTFILE} -p OCTLIBDIR OUTPUT_VARIABLE vq_octave_libdir
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${vq_octave_libdir})
  # The .mex loads only into the Octave whose ABI it was built for, which
  # Octave's package names (octave-abi-NN).
  execute_process(COMMAND dpkg-query -W -f=\${Provides} octave OUTPUT_VARIABLE vq_octave_provides ERROR_QUIET)
  string(REGEX MATCH "octave-abi-[0-9]+" vq_octave_abi "${vq_octave_provides}")
  if(vq_octave_abi)
    set(CPACK_DEBIAN_OCTAVE-VQDAQ_PACKAGE_DEPENDS ${vq_octave_abi})
  endif()
endif()
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
foreach(package ${vq_present})
  string(TOUPPER ${package} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
endforeach()
include(CPack)

# The packages' checks, on packages CPack makes from this build tree (no
# build of their own): built once by the fixture, then read by the others.
if(VQ_BUILD_TESTS)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND AND TARGET vqDataServer AND TARGET vqSimDevice)
    set(vq_example_cflags "")
    set(vq_example_ldflags "")
    if(VQ_SANITIZE)
      # A C program loading the sanitized C++ library brings the C++ part of
      # the sanitizer runtime, and the C++ library it needs.
      set(vq_example_cflags "-fsanitize=address,undefined")
      set(vq_example_ldflags "-fsanitize=address,undefined -fsanitize-link-c++-runtime -lstdc++")
    endif()
    set(vq_package_env
      "VQ_BUILD_DIR=${PROJECT_BINARY_DIR}" "VQ_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
      "VQ_PACKAGE_DIR=${PROJECT_BINARY_DIR}/packages-test" "VQ_LIBDIR=${CMAKE_INSTALL_LIBDIR}"
      "VQ_SIMDEVICE=$<TARGET_FILE:vqSimDevice>" "VQ_C_COMPILER=${CMAKE_C_COMPILER}"
      "VQ_EXAMPLE_CFLAGS=${vq_example_cflags}" "VQ_EXAMPLE_LDFLAGS=${vq_example_ldflags}"
      "VQ_NO_REALTIME=1" "PYTHONDONTWRITEBYTECODE=1" "VQ_PYTHON_PRELOAD=${VQ_PYTHON_PRELOAD}")
    foreach(check build contents udev hardening python reproducible upgrade removal priority lintian units scratch_root
        release)
      add_test(NAME vqPackages_${check}
        COMMAND ${Python3_EXECUTABLE} ${vq_packaging_src}/test/test_packages.py ${check})
      set_tests_properties(vqPackages_${check} PROPERTIES LABELS packages TIMEOUT 900 SKIP_RETURN_CODE 77
        ENVIRONMENT "${vq_package_env}")
      if(check STREQUAL build)
        set_tests_properties(vqPackages_${check} PROPERTIES FIXTURES_SETUP vq_packages)
      else()
        set_tests_properties(vqPackages_${check} PROPERTIES FIXTURES_REQUIRED vq_packages)
      endif()
    endforeach()
    # The data server with the simulated network device binds the fixed UDP port pool.
    vq_udp_port_tests(vqPackages_scratch_root)
    # What the checks start beside the packages they build from the whole build.
    vq_test_programs(packages vqSimDevice)
  endif()
endif()
