# What `--target package` (CPack) makes: on Windows a ZIP of the programs,
# the database, README.txt and LICENSE.txt; on Linux two Debian packages:
# quil-cli (quil-scan, quil-sigtool and the database they make when
# installed, with no window toolkit, for servers and rescue systems) and
# quil (the window), which depends on it.

set(pkg_src ${PROJECT_SOURCE_DIR}/packaging)
set(pkg_bin ${CMAKE_BINARY_DIR}/packaging)

set(CPACK_PACKAGE_NAME quil)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Quil Scanner developers")
set(CPACK_PACKAGE_CONTACT "Quil Scanner developers <${QUIL_CONTACT_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "scanner that finds and removes a family of Windows worm files")
set(CPACK_PACKAGE_HOMEPAGE_URL ${QUIL_CONTACT_WEB})
set(CPACK_STRIP_FILES ON)
# Only what install() names; nothing of the build tree.
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  math(EXPR pkg_bits "${CMAKE_SIZEOF_VOID_P} * 8")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME quil-${PROJECT_VERSION}-win${pkg_bits})
  # One folder of that name in the ZIP, for Explorer's "Extract all".
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

  install(TARGETS quil quil-scan quil-sigtool RUNTIME DESTINATION .)
  install(FILES ${pkg_bin}/quil.sig ${pkg_bin}/quil.chk DESTINATION .)
  # Notepad of older Windows shows LF-only text on one line.
  configure_file(${pkg_src}/windows/README.txt.in ${pkg_bin}/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${pkg_bin}/LICENSE.txt
                 @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${pkg_bin}/README.txt ${pkg_bin}/LICENSE.txt DESTINATION .)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL cli gui)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_CLI_PACKAGE_NAME quil-cli)
  set(CPACK_DEBIAN_GUI_PACKAGE_NAME quil)
  set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS "quil-cli (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # CPack puts the summary before each.
  set(pkg_about
      "Quil Scanner recognises files by their fingerprint, compared with the
signatures of an enciphered, integrity-checked database. It scans the
running processes' program files or a folder tree, such as a mounted
Windows volume or a file-server share, and reports, renames or deletes
what it finds.")
  set(CPACK_DEBIAN_CLI_DESCRIPTION
      "${CPACK_PACKAGE_DESCRIPTION_SUMMARY} (command line)
${pkg_about}
.
This package holds the command-line scanner (quil-scan) and the database
tool (quil-sigtool), without any window toolkit, for servers and rescue
systems. The database is made when the package is installed.")
  set(CPACK_DEBIAN_GUI_DESCRIPTION
      "${CPACK_PACKAGE_DESCRIPTION_SUMMARY} (window)
${pkg_about}
.
This package holds the scanner window (quil); the command-line programs
and the database come with quil-cli.")

  set(lib lib/quil)
  install(TARGETS quil-scan quil-sigtool RUNTIME DESTINATION ${lib}
          COMPONENT cli)
  install(TARGETS quil RUNTIME DESTINATION ${lib} COMPONENT gui)
  # Links in bin/ to the programs, which find the database beside the
  # file they really are.
  file(MAKE_DIRECTORY ${pkg_bin}/bin)
  foreach(program quil quil-scan quil-sigtool)
    file(CREATE_LINK ../${lib}/${program} ${pkg_bin}/bin/${program} SYMBOLIC)
    set(component cli)
    if(program STREQUAL quil)
      set(component gui)
    endif()
    install(FILES ${pkg_bin}/bin/${program} DESTINATION bin
            COMPONENT ${component})
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/data/signatures.tsv
          DESTINATION share/quil COMPONENT cli)

  # Manual pages and the changelog, compressed as Debian wants them: no
  # name or time in the gzip header.
  find_program(QUIL_GZIP gzip REQUIRED)
  foreach(page quil quil-scan quil-sigtool)
    configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.1
                   ${pkg_bin}/man/${page}.1 @ONLY)
    execute_process(COMMAND ${QUIL_GZIP} -9nf ${pkg_bin}/man/${page}.1
                    COMMAND_ERROR_IS_FATAL ANY)
    set(component cli)
    if(page STREQUAL quil)
      set(component gui)
    endif()
    install(FILES ${pkg_bin}/man/${page}.1.gz DESTINATION share/man/man1
            COMPONENT ${component})
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/docs/man/quil.1
               ${PROJECT_SOURCE_DIR}/docs/man/quil-scan.1
               ${PROJECT_SOURCE_DIR}/docs/man/quil-sigtool.1)

  # The changelog's date, RFC 2822, from the release date.
  string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" _ "${QUIL_RELEASE_DATE}")
  if(NOT CMAKE_MATCH_0)
    message(FATAL_ERROR "QUIL_RELEASE_DATE must be yyyy-mm-dd")
  endif()
  math(EXPR y "${CMAKE_MATCH_1}")
  math(EXPR m "${CMAKE_MATCH_2}")
  math(EXPR d "${CMAKE_MATCH_3}")
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  math(EXPR mi "${m} - 1")
  list(GET months ${mi} month)
  # Zeller's congruence: 0 is Saturday.
  if(m LESS 3)
    math(EXPR m "${m} + 12")
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR wd "(${d} + 13 * (${m} + 1) / 5 + ${y} % 100 + ${y} % 100 / 4 + ${y} / 400 - 2 * (${y} / 100) + 700) % 7")
  set(days Sat Sun Mon Tue Wed Thu Fri)
  list(GET days ${wd} weekday)
  string(SUBSTRING "${QUIL_RELEASE_DATE}" 8 2 dd)
  string(SUBSTRING "${QUIL_RELEASE_DATE}" 0 4 yyyy)
  set(QUIL_CHANGELOG_DATE "${weekday}, ${dd} ${month} ${yyyy} 12:00:00 +0000")
  configure_file(${pkg_src}/linux/changelog.in ${pkg_bin}/doc/changelog @ONLY)
  execute_process(COMMAND ${QUIL_GZIP} -9nf ${pkg_bin}/doc/changelog
                  COMMAND_ERROR_IS_FATAL ANY)
  # The licence text as a copyright file's field: lines indented, blank
  # lines as ".".
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
  string(FIND "${license}" "Permission" at)
  string(SUBSTRING "${license}" ${at} -1 license)
  string(STRIP "${license}" license)
  string(REPLACE "\n\n" "\n.\n" license "${license}")
  string(REPLACE "\n" "\n " QUIL_LICENSE_TEXT " ${license}")
  configure_file(${pkg_src}/linux/copyright.in ${pkg_bin}/doc/copyright @ONLY)
  install(FILES ${pkg_bin}/doc/changelog.gz ${pkg_bin}/doc/copyright
          DESTINATION share/doc/quil-cli COMPONENT cli)
  install(FILES ${pkg_bin}/doc/changelog.gz ${pkg_bin}/doc/copyright
          DESTINATION share/doc/quil COMPONENT gui)

  install(FILES ${pkg_src}/linux/quil.desktop DESTINATION share/applications
          COMPONENT gui)
  foreach(size 16 32)
    install(FILES ${pkg_src}/linux/quil-${size}.png
            DESTINATION share/icons/hicolor/${size}x${size}/apps
            RENAME quil.png COMPONENT gui)
  endforeach()

  # The rescue tarball: the static command-line programs, a database with
  # the packages' fixed time, and a short guide. `--target quil_tarball`
  # makes quil-cli-VERSION-linux-x86_64.tar.gz in the build folder.
  if(TARGET quil-scan-static)
    set(tar_name quil-cli-${PROJECT_VERSION}-linux-x86_64)
    set(tar_dir ${pkg_bin}/tarball/${tar_name})
    configure_file(${pkg_src}/linux/README.tarball.in
                   ${pkg_bin}/tarball/README @ONLY)
    add_custom_command(
      OUTPUT ${CMAKE_BINARY_DIR}/${tar_name}.tar.gz
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${tar_dir}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${tar_dir}
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:quil-scan-static>
              $<TARGET_FILE:quil-sigtool-static> ${pkg_bin}/tarball/README
              ${tar_dir}
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE
              ${tar_dir}/LICENSE
      COMMAND ${CMAKE_COMMAND} -E env --unset=QUIL_DATABASE_PASSWORD
              $<TARGET_FILE:quil-sigtool-static> make
              ${PROJECT_SOURCE_DIR}/data/signatures.tsv ${tar_dir}/quil.sig
              --time ${QUIL_PACKAGE_DATABASE_TIME}
      COMMAND ${CMAKE_COMMAND} -E chdir ${pkg_bin}/tarball
              ${CMAKE_COMMAND} -E tar czf ${CMAKE_BINARY_DIR}/${tar_name}.tar.gz
              ${tar_name}
      DEPENDS quil-scan-static quil-sigtool-static
              ${PROJECT_SOURCE_DIR}/data/signatures.tsv
              ${pkg_src}/linux/README.tarball.in
      COMMENT "Making ${tar_name}.tar.gz"
      VERBATIM)
    add_custom_target(quil_tarball
      DEPENDS ${CMAKE_BINARY_DIR}/${tar_name}.tar.gz)
  endif()

  # No postrm: with one, dpkg keeps the package listed after a removal,
  # and prerm already removes what postinst made.
  foreach(script postinst prerm)
    configure_file(${pkg_src}/linux/${script}.in ${pkg_bin}/deb/${script}
                   @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                   GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    list(APPEND CPACK_DEBIAN_CLI_PACKAGE_CONTROL_EXTRA
         ${pkg_bin}/deb/${script})
  endforeach()
endif()

include(CPack)
