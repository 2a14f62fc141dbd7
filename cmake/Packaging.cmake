# What a Debian package holds beside the two programs, and the package itself (cpack -G DEB).
# One description serves `cmake --install`, the package and the suite's check of it.
include(GNUInstallDirs)

set(OSTRIVANE_APP_ID org.ostrivane.Ostrivane)
set(OSTRIVANE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/ostrivane)
set(dist ${PROJECT_SOURCE_DIR}/dist)

# Debian wants man pages and changelogs compressed, without a time stamp so builds repeat.
set(compressed)
foreach(source IN ITEMS man/ostrivane.1 man/ostrivane-cli.1 debian/changelog)
    get_filename_component(name ${source} NAME)
    set(output ${CMAKE_BINARY_DIR}/dist/${name}.gz)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/dist
        COMMAND gzip -9n -c ${dist}/${source} > ${output}
        DEPENDS ${dist}/${source} VERBATIM)
    list(APPEND compressed ${output})
endforeach()
add_custom_target(ostrivane_dist_files ALL DEPENDS ${compressed})

install(FILES ${CMAKE_BINARY_DIR}/dist/ostrivane.1.gz ${CMAKE_BINARY_DIR}/dist/ostrivane-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${dist}/debian/copyright ${CMAKE_BINARY_DIR}/dist/changelog.gz DESTINATION ${OSTRIVANE_DOC_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/help/ DESTINATION ${OSTRIVANE_DOC_DIR}/html
        FILES_MATCHING PATTERN "*.html")
install(FILES ${dist}/${OSTRIVANE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${dist}/${OSTRIVANE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${dist}/${OSTRIVANE_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size IN ITEMS 16 22 24 32 48 64 128 256 512)
    install(FILES ${dist}/icons/${OSTRIVANE_APP_ID}-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${OSTRIVANE_APP_ID}.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrivane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Ostrivane developers <support@ostrivane.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://ostrivane.org/Ostrivane)
# Library dependencies come from the binaries, as dpkg-shlibdeps finds them; the SVG icon
# engine and the icon theme are loaded at run time, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "breeze-icon-theme")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "file web-form posts arriving by e-mail into databases
Ostrivane turns the posts of web forms, arriving by e-mail, into records of
the user's own databases and mails the people who sent them: mailbox checks
on a timer, four shapes of form post, form-post logs, mailbox import,
databases designed by hand or from an HTML form, and message events with
field variables sent now, as auto-replies, at a date or on conditions.
.
ostrivane-cli runs the same work without a window, for cron and scripts.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
