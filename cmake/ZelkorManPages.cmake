# Manual pages, made at build time: zelkor-cli(1) by help2man from the
# program's own --help and --version, zelkor(1) (the window has two options)
# from man/zelkor.1.in. Each is gzipped as Debian installs manual pages.
# sample-bulletin is not installed; its --help is its manual.
include_guard(GLOBAL)
include(GNUInstallDirs)

find_program(HELP2MAN help2man)
find_program(GZIP gzip REQUIRED)
if(NOT HELP2MAN)
  message(FATAL_ERROR "help2man is missing (scripts/install-deps installs it)")
endif()

set(zelkor_man_dir ${PROJECT_BINARY_DIR}/man)
set(zelkor_man_pages)

# zelkor-cli(1): help2man reads --help and --version and adds what --help does
# not hold (the diff command, files, examples) from man/zelkor-cli.h2m.in. The
# "Exit status:" paragraph of --help becomes a section of its own. The page is
# dated with the release, not the day of the build.
set(page ${zelkor_man_dir}/zelkor-cli.1)
configure_file(${PROJECT_SOURCE_DIR}/man/zelkor-cli.h2m.in ${zelkor_man_dir}/zelkor-cli.h2m @ONLY)
execute_process(COMMAND date -u -d ${ZELKOR_RELEASE_DATE} +%s OUTPUT_VARIABLE zelkor_release_epoch
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
add_custom_command(
  OUTPUT ${page}.gz
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${zelkor_release_epoch}
          ${HELP2MAN} --no-info --no-discard-stderr
          "--name=harvest a class bulletin web site into one CSV file"
          --include=${zelkor_man_dir}/zelkor-cli.h2m --output=${page} $<TARGET_FILE:zelkor-cli>
  COMMAND sed -i "s/^\\.SS \"Exit status:\"$/.SH \"EXIT STATUS\"/" ${page}
  COMMAND ${GZIP} -9nf ${page}
  DEPENDS zelkor-cli ${zelkor_man_dir}/zelkor-cli.h2m
  COMMENT "Manual page zelkor-cli(1)"
  VERBATIM)
list(APPEND zelkor_man_pages ${page}.gz)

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
