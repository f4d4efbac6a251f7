# Whether each layer includes only what it may:
#   src/core   no Qt (nor moc, xcb, Wayland or X11), nothing of src/check or src/ui
#   src/check  no Qt (nor moc, xcb, Wayland or X11), nothing of src/ui; it
#              may use libsystemd (the journal), as src/core does
#   src/ui     anything
#
#   cmake -DSOURCE=<the src folder> [-DEXPECT=<findings>] -P cmake/checklayers.cmake
#
# Every finding is printed with its file and line. Without EXPECT any finding
# fails; with it (the planted files of tests/layers), any other number does.
# A tree with no file to look at fails too, so that a wrong folder cannot pass.

if(NOT SOURCE)
  message(FATAL_ERROR "usage: cmake -DSOURCE=<src folder> [-DEXPECT=N] -P checklayers.cmake")
endif()
get_filename_component(SOURCE "${SOURCE}" ABSOLUTE)

# What marks Qt and the window system, in an include or in the code.
set(_window_includes
  "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Za-z]*|Qt[A-Za-z]*/[^>\"]*|qt[^>\"]*|moc_[^>\"]*|[^>\"]*\\.moc|xcb/[^>\"]*|wayland[^>\"]*|X11/[^>\"]*)[>\"]")
set(_window_code "^[ \t]*(Q_OBJECT|Q_GADGET|Q_SIGNALS|Q_SLOTS|signals[ \t]*:|(public|protected|private)[ \t]+slots[ \t]*:|emit[ \t])")

set(_findings 0)
set(_files 0)
foreach(_layer core check)
  if(_layer STREQUAL "core")
    set(_foreign "^[ \t]*#[ \t]*include[ \t]*\"(check|ui)/")
  else()
    set(_foreign "^[ \t]*#[ \t]*include[ \t]*\"ui/")
  endif()
  file(GLOB_RECURSE _sources LIST_DIRECTORIES false "${SOURCE}/${_layer}/*")
  foreach(_source ${_sources})
    if(NOT _source MATCHES "\\.(h|cpp|c|inc|in)$")
      continue()
    endif()
    math(EXPR _files "${_files} + 1")
    file(STRINGS "${_source}" _lines)
    set(_number 0)
    foreach(_line IN LISTS _lines)
      math(EXPR _number "${_number} + 1")
      set(_why "")
      if(_line MATCHES "${_window_includes}" OR _line MATCHES "${_window_code}")
        set(_why "Qt or the window system")
      elseif(_line MATCHES "${_foreign}")
        set(_why "a layer above it")
      endif()
      if(_why)
        file(RELATIVE_PATH _shown "${SOURCE}" "${_source}")
        message("${_shown}:${_number}: ${_layer} may not use ${_why}: ${_line}")
        math(EXPR _findings "${_findings} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(_files EQUAL 0)
  message(FATAL_ERROR "no source file under ${SOURCE}/core or ${SOURCE}/check")
endif()
if(DEFINED EXPECT)
  if(NOT _findings EQUAL EXPECT)
    message(FATAL_ERROR "${_findings} findings in ${_files} files, not ${EXPECT}")
  endif()
  message("${_findings} findings in ${_files} files, as planted")
elseif(_findings GREATER 0)
  message(FATAL_ERROR "${_findings} includes across the layers (in ${_files} files)")
else()
  message("${_files} files of src/core and src/check: no Qt, no layer above")
endif()
