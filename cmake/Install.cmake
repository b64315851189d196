# `cmake --install` and the .deb. The programs, the assets and the browser extension sit together
# in one program folder, lib/orvexdm/, because the programs find each other and their files next
# to their own executable; bin/ holds links to the two commands a user types. Every library the
# programs load is a system library, so the installed binaries carry no RPATH (CMake drops the
# build tree's RPATH on install).
set(ORVEX_PROGRAM_DIR lib/orvexdm)
set(ORVEX_PACKAGE_NAME orvexdm)
set(ORVEX_DOC_DIR share/doc/${ORVEX_PACKAGE_NAME})
# The date of the release named by PROJECT_VERSION (AppStream and the package changelog).
set(ORVEX_RELEASE_DATE 2026-12-16)
set(ORVEX_RELEASE_DATE_RFC2822 "Wed, 16 Dec 2026 00:00:00 +0000")
set(ORVEX_MAINTAINER "Belmaro Drennik Programming <orvexdm@${ORVEX_SITE_HOST}>"
    CACHE STRING "Maintainer of the Debian package, as Name <address>")
set(packaging_out ${PROJECT_BINARY_DIR}/packaging)

install(TARGETS orvexdm-host orvexdm-get orvexdm-daemon RUNTIME DESTINATION ${ORVEX_PROGRAM_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/ DESTINATION ${ORVEX_PROGRAM_DIR}/assets)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/extension/ DESTINATION ${ORVEX_PROGRAM_DIR}/extension)

# The browser host registered for every user, so that the bridge works before the program's first
# start. Chromium, Google Chrome and Microsoft Edge read these folders; Brave's system folder is
# not documented by Brave, so Brave relies on the per-user manifest the program writes.
set(ORVEX_HOST_NAME com.belmaro.orvexdm)
set(ORVEX_FIREFOX_EXTENSION_ID orvexdm@belmaro.com)
file(READ ${PROJECT_SOURCE_DIR}/extension/extension_id.txt ORVEX_EXTENSION_ID)
string(STRIP "${ORVEX_EXTENSION_ID}" ORVEX_EXTENSION_ID)
set(ORVEX_CHROMIUM_HOST_DIRS "/etc/chromium/native-messaging-hosts;/etc/opt/chrome/native-messaging-hosts;/etc/opt/edge/native-messaging-hosts")
set(ORVEX_FIREFOX_HOST_DIR /usr/lib/mozilla/native-messaging-hosts)
configure_file(${PROJECT_SOURCE_DIR}/cmake/HostManifests.cmake.in
    ${packaging_out}/host_manifests.cmake @ONLY)
install(SCRIPT ${packaging_out}/host_manifests.cmake)
# Files in /etc are the administrator's to change: dpkg keeps their edits as conffiles.
set(conffiles)
foreach(folder IN LISTS ORVEX_CHROMIUM_HOST_DIRS)
    string(APPEND conffiles "${folder}/${ORVEX_HOST_NAME}.json\n")
endforeach()
file(WRITE ${packaging_out}/conffiles "${conffiles}")
# Debian keeps /etc/opt for packages installed in /opt, but Google Chrome and Microsoft Edge, which
# are such packages, read system-wide hosts only from there: lintian is told so.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
    DESTINATION share/lintian/overrides RENAME ${ORVEX_PACKAGE_NAME})

set(bin_links orvexdm-get orvexdm-daemon)

# The daemon as a systemd user service: systemctl --user enable --now orvexdm-daemon. The unit
# names the packaged program's place.
set(ORVEX_DAEMON_EXEC /usr/${ORVEX_PROGRAM_DIR}/orvexdm-daemon)
configure_file(${PROJECT_SOURCE_DIR}/packaging/orvexdm-daemon.service.in
    ${packaging_out}/orvexdm-daemon.service @ONLY)
install(FILES ${packaging_out}/orvexdm-daemon.service DESTINATION lib/systemd/user)
if(ORVEX_GUI)
    install(TARGETS OrvexDownloadManager RUNTIME DESTINATION ${ORVEX_PROGRAM_DIR})
    list(APPEND bin_links OrvexDownloadManager)
endif()
file(MAKE_DIRECTORY ${packaging_out}/bin)
foreach(command IN LISTS bin_links)
    file(CREATE_LINK ../${ORVEX_PROGRAM_DIR}/${command} ${packaging_out}/bin/${command} SYMBOLIC)
    install(FILES ${packaging_out}/bin/${command} DESTINATION bin)
endforeach()

# Compressed documents, as Debian keeps them: the changelog and the manual pages.
find_program(GZIP_PROGRAM gzip REQUIRED)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${packaging_out}/changelog @ONLY)
set(gzip_sources ${packaging_out}/changelog)
foreach(command IN LISTS bin_links)
    list(APPEND gzip_sources ${PROJECT_SOURCE_DIR}/packaging/${command}.1)
    install(FILES ${packaging_out}/${command}.1.gz DESTINATION share/man/man1)
endforeach()
set(gzipped)
foreach(source IN LISTS gzip_sources)
    cmake_path(GET source FILENAME name)
    add_custom_command(OUTPUT ${packaging_out}/${name}.gz
        COMMAND ${GZIP_PROGRAM} -9nc ${source} > ${packaging_out}/${name}.gz
        DEPENDS ${source})
    list(APPEND gzipped ${packaging_out}/${name}.gz)
endforeach()
add_custom_target(orvex_gzipped_docs ALL DEPENDS ${gzipped})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${packaging_out}/changelog.gz
    DESTINATION ${ORVEX_DOC_DIR})

if(ORVEX_GUI)
    # The desktop entry, the AppStream metadata and the icon theme's pictures, all named after
    # the application id.
    set(ORVEX_SCREENSHOT_BASE "https://${ORVEX_SITE_HOST}/orvexdm")
    configure_file(${PROJECT_SOURCE_DIR}/packaging/orvexdm.desktop.in
        ${packaging_out}/${ORVEX_APP_ID}.desktop @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/orvexdm.metainfo.xml.in
        ${packaging_out}/${ORVEX_APP_ID}.metainfo.xml @ONLY)
    install(FILES ${packaging_out}/${ORVEX_APP_ID}.desktop DESTINATION share/applications)
    install(FILES ${packaging_out}/${ORVEX_APP_ID}.metainfo.xml DESTINATION share/metainfo)

    find_program(RSVG_CONVERT rsvg-convert REQUIRED)
    set(icon_svg ${PROJECT_SOURCE_DIR}/assets/icon.svg)
    set(icon_pngs)
    foreach(size 16 22 24 32 48 64 128 256 512)
        set(png ${packaging_out}/icons/${size}x${size}/apps/${ORVEX_APP_ID}.png)
        add_custom_command(OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_out}/icons/${size}x${size}/apps
            COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${icon_svg}
            DEPENDS ${icon_svg})
        list(APPEND icon_pngs ${png})
        install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
    endforeach()
    add_custom_target(orvex_icons ALL DEPENDS ${icon_pngs})
    install(FILES ${icon_svg} DESTINATION share/icons/hicolor/scalable/apps
        RENAME ${ORVEX_APP_ID}.svg)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ORVEX_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Belmaro Drennik Programming for Information Technology")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The host manifests live outside the prefix (/etc, /usr/lib/mozilla): install into a staging
# DESTDIR so that they land in the package, never in the building machine's /etc. With a DESTDIR,
# CPack installs under CPACK_INSTALL_PREFIX.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${CPACK_PACKAGING_INSTALL_PREFIX})
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packaging_out}/conffiles)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "download manager with parallel connections and resume")
# CPack puts the summary on the Description line and indents this text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Orvex Download Manager downloads HTTP and HTTPS links over up to 32
parallel connections, resumes them after a pause, an exit or a crash, and
checks their size and SHA-256. A queue starts them under a concurrency cap,
a daily time window and a speed limit. Videos come from video sites through
yt-dlp and FFmpeg, and a companion extension hands links over from
Firefox and Chromium-family browsers. The interface speaks Arabic, English
and French.

orvexdm-get downloads one link from the command line. orvexdm-daemon runs
the downloads without a window, driven over aria2's JSON-RPC interface by
web front-ends and browser extensions made for aria2.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORVEX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${ORVEX_SITE_HOST}/orvexdm.html")
# dpkg-shlibdeps reads the linked libraries; the window system plugins ship inside libqt6gui6.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "yt-dlp, ffmpeg, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
