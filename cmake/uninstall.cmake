# Removes what `cmake --install BUILD --prefix PREFIX` installs, and keeps
# what is the user's: the cron file and the log (in the folder layout both
# lie in PREFIX/TAVOLIN_INSTALL_APPDIR, lib/tavolin unless the build folder
# was configured with another, which then stays too).
#
#   cmake -DBUILD=build -DPREFIX=$HOME/.local -P cmake/uninstall.cmake
#
# The list of files comes from the same install rules, run into a scratch
# DESTDIR, so it holds even when the install was made from another build.

if(NOT BUILD OR NOT PREFIX)
  message(FATAL_ERROR "usage: cmake -DBUILD=<build folder> -DPREFIX=<prefix> -P uninstall.cmake")
endif()
# Both made absolute: the scratch DESTDIR and the search of it must name the
# same folder (with a relative BUILD, as the Makefile passes, the search
# found nothing and nothing was removed).
get_filename_component(BUILD "${BUILD}" ABSOLUTE)
get_filename_component(PREFIX "${PREFIX}" ABSOLUTE)
# The program's folder as the build folder's install rules name it.
load_cache("${BUILD}" READ_WITH_PREFIX _build_ TAVOLIN_INSTALL_APPDIR)
if(NOT _build_TAVOLIN_INSTALL_APPDIR)
  message(FATAL_ERROR "${BUILD}/CMakeCache.txt has no TAVOLIN_INSTALL_APPDIR: configure it first")
endif()
set(_appdir "${PREFIX}/${_build_TAVOLIN_INSTALL_APPDIR}")
# A scratch folder of this run's own: uninstalls from one build folder may
# run at once (the tests' do), and one would empty the other's.
string(RANDOM LENGTH 16 _stage)
set(_stage "${BUILD}/uninstall-stage-${_stage}")
file(REMOVE_RECURSE "${_stage}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${_stage}"
          "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
  OUTPUT_QUIET RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "cannot list the installed files from ${BUILD}")
endif()

file(GLOB_RECURSE _files LIST_DIRECTORIES false RELATIVE "${_stage}" "${_stage}/*")
set(_folders "")
foreach(_file ${_files})
  get_filename_component(_name "${_file}" NAME)
  set(_path "/${_file}")
  if(_name STREQUAL "cronfile.tab" AND NOT _path MATCHES "/share/doc/")
    message(STATUS "Keeping: ${_path}")
    continue()
  endif()
  if(EXISTS "${_path}" OR IS_SYMLINK "${_path}")
    message(STATUS "Removing: ${_path}")
    file(REMOVE "${_path}")
  endif()
  get_filename_component(_folder "${_path}" DIRECTORY)
  list(APPEND _folders "${_folder}")
endforeach()
file(REMOVE_RECURSE "${_stage}")

# The lock file that keeps two copies of the folder apart holds nothing of
# the user's.
set(_lock "${_appdir}/tavolin.lock")
if(EXISTS "${_lock}" AND NOT IS_SYMLINK "${_lock}" AND NOT IS_DIRECTORY "${_lock}")
  message(STATUS "Removing: ${_lock}")
  file(REMOVE "${_lock}")
endif()

# The program's own folders go when nothing is left in them; shared ones
# (bin, share/applications, the icon theme) stay.
foreach(_folder "${_appdir}" "${PREFIX}/share/doc/tavolin/examples"
                "${PREFIX}/share/doc/tavolin")
  if(IS_DIRECTORY "${_folder}")
    file(GLOB _left LIST_DIRECTORIES true "${_folder}/*" "${_folder}/.*")
    if(_left)
      message(STATUS "Keeping: ${_folder} (not empty)")
    else()
      file(REMOVE_RECURSE "${_folder}")
    endif()
  endif()
endforeach()

set(_icons "${PREFIX}/share/icons/hicolor")
if(EXISTS "${_icons}/icon-theme.cache")
  find_program(_update_icon_cache gtk-update-icon-cache)
  if(_update_icon_cache)
    execute_process(COMMAND "${_update_icon_cache}" -q -t -f "${_icons}")
  endif()
endif()
