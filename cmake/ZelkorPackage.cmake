# `cmake --build <dir> --target package` (make package): a Debian package of
# what `cmake --install` installs, with its library dependencies worked out by
# dpkg-shlibdeps. Configure with the tests and benchmarks off (the package
# preset does) so that only what is installed gets built.
include_guard(GLOBAL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelkor)
set(CPACK_PACKAGE_VENDOR "The Zelkor developers")
set(CPACK_PACKAGE_CONTACT "The Zelkor developers <zelkor@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "harvest a class bulletin web site into one CSV file")
set(CPACK_PACKAGE_DESCRIPTION
    "Zelkor walks a university's static class bulletin web site (department pages,
the folder listing of subjects, a listing per subject and a page per class
section) and writes one CSV row of 19 fields per class section. The package
holds the window (zelkor), its command-line companion for scripts (zelkor-cli)
and a sample bulletin generator and server to try them on (sample-bulletin).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ZELKOR_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded by Qt at run time, so dpkg-shlibdeps cannot see it: draws the window's icon.
if(TARGET zelkor)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_SOURCE_IGNORE_FILES "/build/;/\\\\.git/")
include(CPack)
