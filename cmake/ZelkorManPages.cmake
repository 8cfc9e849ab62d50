# Manual pages, made at build time from one source each: zelkor-cli(1) and
# sample-bulletin(1) by help2man from the programs' own --help and --version,
# zelkor(1) (the window reads no command line) from man/zelkor.1.in. Each is
# gzipped as Debian installs manual pages.
include_guard(GLOBAL)
include(GNUInstallDirs)

find_program(HELP2MAN help2man)
find_program(GZIP gzip REQUIRED)
if(NOT HELP2MAN)
  message(FATAL_ERROR "help2man is missing (scripts/install-deps installs it)")
endif()

set(zelkor_man_dir ${PROJECT_BINARY_DIR}/man)
set(zelkor_man_pages)

# zelkor_help2man(<target> <one-line description> [help2man options...])
function(zelkor_help2man target description)
  set(page ${zelkor_man_dir}/${target}.1)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${zelkor_man_dir}
    COMMAND ${HELP2MAN} --no-info --no-discard-stderr --name=${description} ${ARGN} --output=${page}
            $<TARGET_FILE:${target}>
    COMMAND ${GZIP} -9nf ${page}
    DEPENDS ${target}
    COMMENT "Manual page ${target}(1)"
    VERBATIM)
  set(zelkor_man_pages ${zelkor_man_pages} ${page}.gz PARENT_SCOPE)
endfunction()

zelkor_help2man(zelkor-cli "harvest a class bulletin web site into one CSV file")
zelkor_help2man(sample-bulletin "write and serve a sample class bulletin" --help-option=--help-all)

if(TARGET zelkor)
  configure_file(${PROJECT_SOURCE_DIR}/man/zelkor.1.in ${zelkor_man_dir}/zelkor.1 @ONLY)
  add_custom_command(
    OUTPUT ${zelkor_man_dir}/zelkor.1.gz
    COMMAND ${GZIP} -9nkf ${zelkor_man_dir}/zelkor.1
    DEPENDS ${PROJECT_SOURCE_DIR}/man/zelkor.1.in ${zelkor_man_dir}/zelkor.1
    COMMENT "Manual page zelkor(1)"
    VERBATIM)
  list(APPEND zelkor_man_pages ${zelkor_man_dir}/zelkor.1.gz)
endif()

add_custom_target(man ALL DEPENDS ${zelkor_man_pages})
install(FILES ${zelkor_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
