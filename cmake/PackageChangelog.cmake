# The packages' Debian changelog: packaging/changelog holds one entry per
# release, newest first, as dch writes them. A package of release N carries
# the entry of N and every earlier one. Used by CMake at configure time, by
# CPack's project configuration and by the install step of each package, so
# that the release is the one `tools/package --release N` asks for at that
# run, never one left in a cache.
include_guard(GLOBAL)

# The versions of the changelog's entries, newest first.
function(vq_changelog_versions file out)
  file(STRINGS ${file} heads REGEX "^norvex \\(([^)]+)\\) ")
  set(versions "")
  foreach(head ${heads})
    string(REGEX REPLACE "^norvex \\(([^)]+)\\) .*" "\\1" version "${head}")
    list(APPEND versions ${version})
  endforeach()
  set(${out} ${versions} PARENT_SCOPE)
endfunction()

# The release (the Debian revision) of the newest entry of `version`;
# FATAL_ERROR when there is none.
function(vq_changelog_release file version out)
  vq_changelog_versions(${file} versions)
  foreach(entry ${versions})
    if(entry MATCHES "^${version}-([0-9]+)$")
      set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${file} has no entry for version ${version}: add one (dch -c ${file} -v ${version}-1).")
endfunction()

# Writes the changelog of release `version`-`release` (its entry and the
# earlier ones) gzip-compressed as Debian wants it (-9, no name or time) to
# `out`; FATAL_ERROR when the file has no such entry.
function(vq_write_changelog file version release out)
  file(READ ${file} text)
  string(FIND "${text}" "norvex (${version}-${release}) " start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${file} has no entry for release ${version}-${release}: add one first "
      "(dch -c ${file} -v ${version}-${release}), so that the packages say what changed.")
  endif()
  string(SUBSTRING "${text}" ${start} -1 text)
  get_filename_component(dir ${out} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${out}.plain "${text}")
  execute_process(COMMAND gzip -9n -c INPUT_FILE ${out}.plain OUTPUT_FILE ${out} RESULT_VARIABLE rc)
  file(REMOVE ${out}.plain)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${out}")
  endif()
endfunction()

# The release a packaging run makes: VQ_PACKAGE_RELEASE from the
# environment, else the newest entry of the version.
function(vq_package_release file version out)
  if(DEFINED ENV{VQ_PACKAGE_RELEASE} AND NOT "$ENV{VQ_PACKAGE_RELEASE}" STREQUAL "")
    set(${out} $ENV{VQ_PACKAGE_RELEASE} PARENT_SCOPE)
  else()
    vq_changelog_release(${file} ${version} release)
    set(${out} ${release} PARENT_SCOPE)
  endif()
endfunction()

# The changelog file a packaging run reads: VQ_PACKAGE_CHANGELOG from the
# environment, else the tree's.
function(vq_package_changelog default out)
  if(DEFINED ENV{VQ_PACKAGE_CHANGELOG} AND NOT "$ENV{VQ_PACKAGE_CHANGELOG}" STREQUAL "")
    set(${out} $ENV{VQ_PACKAGE_CHANGELOG} PARENT_SCOPE)
  else()
    set(${out} ${default} PARENT_SCOPE)
  endif()
endfunction()
