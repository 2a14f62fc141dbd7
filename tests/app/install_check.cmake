# Installs into a scratch prefix and checks that the programs, the desktop entry and the icon
# land where a desktop looks for them.
#   cmake -DBUILD=... -DPREFIX=... -P install_check.cmake
file(REMOVE_RECURSE ${PREFIX})
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(path bin/ostrivane bin/ostrivane-cli share/applications/ostrivane.desktop
             share/icons/hicolor/scalable/apps/ostrivane.svg)
    if(NOT EXISTS ${PREFIX}/${path})
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
file(STRINGS ${PREFIX}/share/applications/ostrivane.desktop entry)
foreach(line "Exec=ostrivane" "Icon=ostrivane" "Type=Application")
    if(NOT "${line}" IN_LIST entry)
        message(FATAL_ERROR "the desktop entry lacks ${line}")
    endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
