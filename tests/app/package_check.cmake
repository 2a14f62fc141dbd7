# Builds the Debian package from this build and checks what users get: every file where the
# desktop, man and the software centre look for it, nothing else, dependencies from the binaries
# (none of the test packages), and the desktop entry and AppStream data as their validators judge.
#   cmake -DBUILD=... -DWORK=... -DAPP_ID=... -P package_check.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND cpack --config ${BUILD}/CPackConfig.cmake -B ${WORK}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cpack failed: ${output}")
endif()
file(GLOB deb ${WORK}/ostrivane_*.deb)
list(LENGTH deb count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one package, found: ${deb}")
endif()

execute_process(COMMAND dpkg-deb --fsys-tarfile ${deb} COMMAND tar -t
                OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" entries "${listing}")
set(files)
foreach(entry IN LISTS entries)
    if(entry MATCHES "^\\./(.*[^/])$")
        list(APPEND files "${CMAKE_MATCH_1}")
    endif()
endforeach()
set(id ${APP_ID})
set(expected usr/bin/ostrivane usr/bin/ostrivane-cli
    usr/share/applications/${id}.desktop usr/share/metainfo/${id}.metainfo.xml
    usr/share/icons/hicolor/scalable/apps/${id}.svg
    usr/share/man/man1/ostrivane.1.gz usr/share/man/man1/ostrivane-cli.1.gz
    usr/share/doc/ostrivane/copyright usr/share/doc/ostrivane/changelog.gz
    usr/share/doc/ostrivane/html/index.html usr/share/doc/ostrivane/html/command-line.html)
foreach(size IN ITEMS 16 22 24 32 48 64 128 256 512)
    list(APPEND expected usr/share/icons/hicolor/${size}x${size}/apps/${id}.png)
endforeach()
foreach(path IN LISTS expected)
    if(NOT path IN_LIST files)
        message(FATAL_ERROR "the package lacks ${path}")
    endif()
endforeach()
foreach(path IN LISTS files)
    if(NOT path IN_LIST expected AND NOT path MATCHES "^usr/share/doc/ostrivane/html/[a-z-]+\\.html$"
       AND NOT path MATCHES "^usr/(bin|share)/?.*/$")
        message(FATAL_ERROR "the package holds a file it should not: ${path}")
    endif()
endforeach()

execute_process(COMMAND dpkg-deb -f ${deb} Section Depends OUTPUT_VARIABLE control COMMAND_ERROR_IS_FATAL ANY)
foreach(needed "Section: mail" "libqt6widgets6" "libcurl4" "libgmime-3.0-0" "libqt6svg6")
    string(FIND "${control}" "${needed}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the control data lacks ${needed}: ${control}")
    endif()
endforeach()
foreach(test_only dovecot aiosmtpd postfix xvfb libgtest libgmock libbenchmark fetchmail)
    string(FIND "${control}" "${test_only}" at)
    if(NOT at EQUAL -1)
        message(FATAL_ERROR "the package depends on the test-only ${test_only}: ${control}")
    endif()
endforeach()

set(tree ${WORK}/tree)
execute_process(COMMAND dpkg-deb -x ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND desktop-file-validate ${tree}/usr/share/applications/${id}.desktop
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate: ${output}")
endif()
execute_process(COMMAND appstreamcli validate --no-net ${tree}/usr/share/metainfo/${id}.metainfo.xml
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "appstreamcli validate: ${output}")
endif()
file(STRINGS ${tree}/usr/share/applications/${id}.desktop entry)
foreach(line "Exec=ostrivane" "Icon=${id}" "Type=Application")
    if(NOT "${line}" IN_LIST entry)
        message(FATAL_ERROR "the desktop entry lacks ${line}")
    endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
