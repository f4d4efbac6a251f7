# Installation, in one of two layouts (TAVOLIN_INSTALL_LAYOUT, CMakeLists.txt).
#
# folder (the default; PREFIX=$HOME/.local is the usual choice):
#   PREFIX/lib/tavolin/tavolin        the program
#   PREFIX/lib/tavolin/cronfile.tab   the example cron file, only when absent
#   PREFIX/lib/tavolin/tavolin-check  the cron file checker
#   PREFIX/bin/tavolin, tavolin-check relative symlinks to both
# The program finds its cron file and writes its log beside its real path
# (the symlink is resolved), so both live in PREFIX/lib/tavolin, which must
# be writable by the user who runs it.
#
# system (a system-wide install, e.g. the Debian package with PREFIX=/usr):
#   PREFIX/bin/tavolin, tavolin-check
#   PREFIX/share/doc/tavolin/examples/cronfile.tab
# The program keeps each user's cron file and log under the XDG base folders
# (src/core/platform/filelayout.h); nothing is installed for them.
#
# Both layouts:
#   PREFIX/bin/tavolin-autostart      turns starting at login on and off
#   PREFIX/share/applications/tavolin.desktop
#   PREFIX/share/icons/hicolor/<size>/apps/tavolin.{png,svg}
#   PREFIX/share/man/man1/tavolin.1, tavolin-check.1, tavolin-autostart.1
#   PREFIX/share/metainfo/io.github.tavolin.tavolin.metainfo.xml
#
# DESTDIR is honoured throughout.

set(TAVOLIN_INSTALL_APPDIR "lib/tavolin" CACHE STRING
    "Folder of the program, its cron file and its log in the folder layout, relative to the prefix")

set(_tavolin_data "${CMAKE_CURRENT_SOURCE_DIR}/data")
set(_tavolin_example_cronfile "${CMAKE_CURRENT_SOURCE_DIR}/examples/cronfile.tab")

# The man pages, turned into roff from their scdoc sources.
find_program(SCDOC scdoc REQUIRED)
set(_tavolin_man_pages tavolin tavolin-check tavolin-autostart)
set(_tavolin_man_files "")
foreach(_page ${_tavolin_man_pages})
  set(_source "${CMAKE_CURRENT_SOURCE_DIR}/doc/${_page}.1.scd")
  set(_roff "${CMAKE_CURRENT_BINARY_DIR}/man/${_page}.1")
  add_custom_command(OUTPUT "${_roff}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/man"
    COMMAND sh -c "\"$1\" < \"$2\" > \"$3\"" scdoc "${SCDOC}" "${_source}" "${_roff}"
    DEPENDS "${_source}" VERBATIM)
  list(APPEND _tavolin_man_files "${_roff}")
endforeach()
add_custom_target(man ALL DEPENDS ${_tavolin_man_files})
install(FILES ${_tavolin_man_files} DESTINATION "share/man/man1")

if(TAVOLIN_INSTALL_LAYOUT STREQUAL "system")
  install(TARGETS tavolin tavolin-check RUNTIME DESTINATION "bin")
  install(FILES "${_tavolin_example_cronfile}" DESTINATION "share/doc/tavolin/examples")
else()
  install(TARGETS tavolin tavolin-check RUNTIME DESTINATION "${TAVOLIN_INSTALL_APPDIR}")
endif()

foreach(_size 16 22 24 32 48 64 128 256)
  install(FILES "${_tavolin_data}/icons/tavolin-${_size}.png"
          DESTINATION "share/icons/hicolor/${_size}x${_size}/apps"
          RENAME tavolin.png)
endforeach()
install(FILES "${_tavolin_data}/icons/tavolin.svg"
        DESTINATION "share/icons/hicolor/scalable/apps")
install(FILES "${_tavolin_data}/io.github.tavolin.tavolin.metainfo.xml"
        DESTINATION "share/metainfo")

# What the install-time steps below need from the configure step.
install(CODE "
set(TAVOLIN_LAYOUT \"${TAVOLIN_INSTALL_LAYOUT}\")
set(TAVOLIN_APPDIR \"${TAVOLIN_INSTALL_APPDIR}\")
set(TAVOLIN_EXAMPLE_CRONFILE \"${_tavolin_example_cronfile}\")
set(TAVOLIN_DESKTOP_TEMPLATE \"${_tavolin_data}/tavolin.desktop.in\")
set(TAVOLIN_MADE_DIR \"${CMAKE_CURRENT_BINARY_DIR}/install-made\")
set(TAVOLIN_AUTOSTART_TEMPLATE \"${_tavolin_data}/tavolin-autostart.in\")
")

install(CODE [[
set(_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

if(TAVOLIN_LAYOUT STREQUAL "folder")
  # The example cron file: a cron file already there is the user's own and
  # is never replaced.
  set(_cronfile "${_root}/${TAVOLIN_APPDIR}/cronfile.tab")
  if(EXISTS "${_cronfile}" OR IS_SYMLINK "${_cronfile}")
    message(STATUS "Keeping: ${_cronfile}")
  elseif(EXISTS "${TAVOLIN_EXAMPLE_CRONFILE}")
    file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${TAVOLIN_APPDIR}" TYPE FILE
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
         FILES "${TAVOLIN_EXAMPLE_CRONFILE}")
  else()
    message(WARNING "No example cron file at ${TAVOLIN_EXAMPLE_CRONFILE}")
  endif()

  # The launchers on PATH: relative links, so the tree can be moved whole.
  file(MAKE_DIRECTORY "${_root}/bin")
  foreach(_program tavolin tavolin-check)
    set(_link "${_root}/bin/${_program}")
    file(RELATIVE_PATH _target "${CMAKE_INSTALL_PREFIX}/bin"
         "${CMAKE_INSTALL_PREFIX}/${TAVOLIN_APPDIR}/${_program}")
    message(STATUS "Installing: ${_link} -> ${_target}")
    file(REMOVE "${_link}")
    file(CREATE_LINK "${_target}" "${_link}" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_link}")
  endforeach()
endif()

# The desktop entry and the autostart entry start the program by its full
# path, so they work where PREFIX/bin is not on the desktop session's PATH.
# The path is quoted and escaped as desktop entries require.
set(_exec "${CMAKE_INSTALL_PREFIX}/bin/tavolin")
string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" _quoted "${_exec}")
set(_quoted "\"${_quoted}\"")
string(REPLACE "\\" "\\\\" _quoted "${_quoted}")
string(REPLACE "%" "%%" TAVOLIN_DESKTOP_EXEC "${_quoted}")
string(REPLACE "\\" "\\\\" TAVOLIN_DESKTOP_TRYEXEC "${_exec}")
# They are made in a folder of this install's own: installs into other
# prefixes may run from one build folder at once (the tests' do), and each
# entry names its own prefix.
string(RANDOM LENGTH 16 _made)
set(_made "${TAVOLIN_MADE_DIR}/${_made}")
configure_file("${TAVOLIN_DESKTOP_TEMPLATE}" "${_made}/tavolin.desktop" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
     FILES "${_made}/tavolin.desktop")
configure_file("${TAVOLIN_AUTOSTART_TEMPLATE}" "${_made}/tavolin-autostart" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/bin" TYPE PROGRAM
     FILES "${_made}/tavolin-autostart")
file(REMOVE_RECURSE "${_made}")

# Where the icon theme keeps a cache, a stale one would hide the new icon.
set(_icons "${CMAKE_INSTALL_PREFIX}/share/icons/hicolor")
if("$ENV{DESTDIR}" STREQUAL "" AND EXISTS "${_icons}/icon-theme.cache")
  find_program(_update_icon_cache gtk-update-icon-cache)
  if(_update_icon_cache)
    execute_process(COMMAND "${_update_icon_cache}" -q -t -f "${_icons}")
  endif()
endif()
]])
