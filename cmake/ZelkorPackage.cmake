# `cmake --build <dir> --target package` (make package): a Debian package of
# what `cmake --install` installs, with its library dependencies worked out by
# dpkg-shlibdeps. Configure with the tests, benchmarks and sample server off and
# Debian's hardening flags on (the package preset does) so that only what is
# installed gets built, as Debian builds it.
include_guard(GLOBAL)
include(ZelkorIdentity)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelkor)
set(CPACK_PACKAGE_VENDOR "The Zelkor developers")
set(CPACK_PACKAGE_CONTACT "${ZELKOR_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "harvest a class bulletin web site into one CSV file")
set(CPACK_PACKAGE_DESCRIPTION
    "Zelkor walks a university's static class bulletin web site (department pages,
the folder listing of subjects, a listing per subject and a page per class
section) and writes one CSV row of 19 fields per class section. The package
holds the window (zelkor) and its command-line companion for scripts and
servers (zelkor-cli), which can also compare two harvests and keep the pages
to ask the server only for what changed.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
if(ZELKOR_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ZELKOR_HOMEPAGE})
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Libraries opened at run time, which dpkg-shlibdeps cannot see
# (sys/shared_library.h). libcurl, OpenSSL flavour, on the first URL checked or
# fetched: 7.85 is the first with the protocol options every transfer sets.
# libxml2 on the first HTML entity of an export, libxlsxwriter on the first
# workbook, libcrypto (in libssl3) on the first SHA-256: the versions their
# symbols would have asked for.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libcurl4 (>= 7.85.0), libxml2 (>= 2.7.4), libxlsxwriter4 (>= 1.1.4), libssl3 (>= 3.0.0)")
# libqt6svg6: loaded by Qt, draws the window's icon.
if(TARGET zelkor)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libqt6svg6")
endif()
# xdg-utils: xdg-open, through which the window's Open and Show in folder reach
# the desktop's programs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion, xdg-utils")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_SOURCE_IGNORE_FILES "/build/;/\\\\.git/")
include(CPack)
