# The project's identity, decided here once for the programs, the manual pages,
# the desktop entry, the AppStream metainfo and the Debian package:
#   ZELKOR_APPSTREAM_ID   reverse-DNS id of the window; the desktop entry and the
#                         metainfo are named after it
#   ZELKOR_HOMEPAGE       home page, left out everywhere while it is empty
#   ZELKOR_MAINTAINER     the package's maintainer, "Name <address>"
#   ZELKOR_RELEASE_DATE   the date of this version's heading in CHANGELOG.md
include_guard(GLOBAL)
include(GNUInstallDirs)

set(ZELKOR_APPSTREAM_ID "io.github.zelkor.zelkor" CACHE STRING
    "AppStream component id of the window, reverse-DNS; the desktop entry is <id>.desktop")
set(ZELKOR_HOMEPAGE "" CACHE STRING
    "Home page for the package and the metainfo (its screenshot is docs/images/window.png under it); empty: none")
set(ZELKOR_MAINTAINER "The Zelkor developers <zelkor-maintainers@lists.invalid>" CACHE STRING
    "Maintainer of the Debian package and signer of its change log entries")

if(NOT ZELKOR_APPSTREAM_ID MATCHES "^[A-Za-z][A-Za-z0-9_-]*(\\.[A-Za-z_][A-Za-z0-9_-]*)+$")
  message(FATAL_ERROR "ZELKOR_APPSTREAM_ID '${ZELKOR_APPSTREAM_ID}' is not a reverse-DNS id")
endif()

# The release date comes from the change log, so that a rebuild on another day
# says the same.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md zelkor_version_heading
     REGEX "^## ${PROJECT_VERSION} \\(")
string(REGEX MATCH "[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]" ZELKOR_RELEASE_DATE "${zelkor_version_heading}")
if(NOT ZELKOR_RELEASE_DATE)
  message(FATAL_ERROR "CHANGELOG.md has no heading '## ${PROJECT_VERSION} (YYYY-MM-DD)' for the version "
                      "set by project(); add one with the release date")
endif()
