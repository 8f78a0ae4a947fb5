# Debian's hardening flags, as dpkg-buildflags gives them to a package built
# with hardening=+all: stack protector, fortified libc calls, format checks,
# read-only relocations bound at start. On by default in the optimised
# configurations without sanitizers (the release build the packages come
# from); the sanitizers bring checks of their own, and _FORTIFY_SOURCE needs
# an optimising build. -ffile-prefix-map keeps the build folder out of the
# binaries, so that two builds of one commit give the same packages.
include_guard(GLOBAL)

set(vq_hardening_default OFF)
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$" AND NOT VQ_SANITIZE AND NOT VQ_TSAN
   AND NOT VQ_FUZZ)
  set(vq_hardening_default ON)
endif()
option(VQ_HARDENING "Build with Debian's hardening flags (default: on in optimised builds without sanitizers)"
  ${vq_hardening_default})

if(VQ_HARDENING)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security
    -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")
  add_link_options("LINKER:-z,relro" "LINKER:-z,now")
endif()
