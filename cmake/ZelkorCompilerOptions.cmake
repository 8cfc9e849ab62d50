# Warnings and sanitizers for every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic)
if(ZELKOR_WERROR)
  add_compile_options(-Werror)
endif()

if(ZELKOR_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(ZELKOR_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT ZELKOR_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ZELKOR_SANITIZE must be empty, 'address' or 'thread', not '${ZELKOR_SANITIZE}'")
endif()

# The package's build: Debian's hardening flags as dpkg-buildflags gives them
# with every hardening feature on (_FORTIFY_SOURCE=2, stack protector, format
# checks, full RELRO with BIND_NOW). The build type keeps its own optimisation
# and debug-information flags.
if(ZELKOR_DEBIAN_BUILDFLAGS)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*)$")
    set(zelkor_deb_${kind} ${flags})
  endforeach()
  message(STATUS "Debian build flags: ${zelkor_deb_CPPFLAGS} ${zelkor_deb_CXXFLAGS}; link: ${zelkor_deb_LDFLAGS}")
  add_compile_options(${zelkor_deb_CPPFLAGS} ${zelkor_deb_CXXFLAGS})
  add_link_options(${zelkor_deb_LDFLAGS})
endif()
