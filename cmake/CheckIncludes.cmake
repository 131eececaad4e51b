# Checks every include of every part against the arrows the build draws (cmake/Parts.cmake):
# a part includes its own files, the files of the parts its targets link, and the headers of the
# libraries they link. Fails with one line for each include that crosses an arrow not drawn.
#
# A file for one system only (named ...Windows.cpp, ...Posix.cpp or ...Linux.cpp) is checked by
# the build for that system, against that system's link lines.
#
# cmake -DARROWS=part-arrows.txt -DSOURCE_DIR=... -DQT_INCLUDE_DIRS=... -DWINDOWS=ON|OFF
#       -P CheckIncludes.cmake

cmake_minimum_required(VERSION 3.25)

foreach(variable ARROWS SOURCE_DIR WINDOWS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "CheckIncludes.cmake needs -D${variable}=...")
  endif()
endforeach()

# The parts: each folder with its targets and what they link.
file(STRINGS ${ARROWS} arrow_lines)
set(folders "")
foreach(line ${arrow_lines})
  string(REPLACE " " ";" words "${line}")
  list(POP_FRONT words folder target)
  list(APPEND folders ${folder})
  set(folder_of_${target} ${folder})
  list(APPEND targets_of_${folder} ${target})
  list(APPEND uses_of_${folder} ${target} ${words})
endforeach()
list(REMOVE_DUPLICATES folders)

# The most specific part folder that holds PATH (a path from the top of the tree), or "".
function(part_of path out)
  set(best "")
  string(LENGTH "${best}" best_length)
  foreach(folder ${folders})
    string(FIND "${path}" "${folder}/" at)
    string(LENGTH "${folder}" length)
    if(at EQUAL 0 AND length GREATER best_length)
      set(best ${folder})
      set(best_length ${length})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# Qt's modules, and the modules each one brings with it.
set(qt_brings_Widgets Gui Core)
set(qt_brings_Gui Core)
set(qt_brings_Svg Gui Core)
set(qt_brings_PrintSupport Widgets Gui Core)
set(qt_brings_Test Core)
set(qt_root "")
foreach(dir ${QT_INCLUDE_DIRS})
  if(IS_DIRECTORY "${dir}/QtCore")
    set(qt_root "${dir}")
  endif()
endforeach()
if(NOT qt_root)
  message(FATAL_ERROR "CheckIncludes.cmake: no QtCore folder in '${QT_INCLUDE_DIRS}'")
endif()
file(GLOB qt_module_dirs LIST_DIRECTORIES true RELATIVE ${qt_root} ${qt_root}/Qt*)

# The headers of the libraries other than Qt: a pattern of the include, and the target to link.
set(library_headers
  "^curl/" CURL::libcurl
  "^openssl/" OpenSSL::SSL
  "^libxml/" LibXml2::LibXml2
  "^sqlite3\\.h$" SQLite::SQLite3
  "^boost/" Boost::headers
  "^CLI/" CLI11::CLI11
  "^qrcodegen\\.hpp$" qrcodegen::qrcodegen
  "^(gtest|gmock)/" GTest::gtest
  "^benchmark/" benchmark::benchmark
  "^httplib\\.h$" PkgConfig::HTTPLIB
  "^openssl/" OpenSSL::SSL
)

# The library target whose link lets a part include HEADER (an <...> include), or "" where any
# part may (the C++ library, the system's own headers).
function(library_of header out)
  set(${out} "" PARENT_SCOPE)
  if(header MATCHES "^(Qt[A-Za-z]+)/")
    string(REGEX REPLACE "^Qt" "" module ${CMAKE_MATCH_1})
    set(${out} Qt6::${module} PARENT_SCOPE)
    return()
  endif()
  if(header MATCHES "^Q[A-Za-z]+$")
    foreach(dir ${qt_module_dirs})
      if(EXISTS ${qt_root}/${dir}/${header})
        string(REGEX REPLACE "^Qt" "" module ${dir})
        set(${out} Qt6::${module} PARENT_SCOPE)
        return()
      endif()
    endforeach()
    return()
  endif()
  set(pairs ${library_headers})
  while(pairs)
    list(POP_FRONT pairs pattern library)
    if(header MATCHES "${pattern}")
      set(${out} ${library} PARENT_SCOPE)
      return()
    endif()
  endwhile()
endfunction()

if(WINDOWS)
  set(other_system "(Posix|Linux)")
else()
  set(other_system "Windows")
endif()

set(crossings "")
set(checked 0)
foreach(folder ${folders})
  # The generated settings, and a part that another build builds and checks.
  if(folder STREQUAL "settings" OR "(imported)" IN_LIST uses_of_${folder})
    continue()
  endif()
  # What the part may use: its own targets, what they link, and for a Qt module what it brings.
  set(uses ${uses_of_${folder}})
  foreach(used ${uses_of_${folder}})
    if(used MATCHES "^Qt6::(.+)$")
      foreach(module ${qt_brings_${CMAKE_MATCH_1}})
        list(APPEND uses Qt6::${module})
      endforeach()
    endif()
  endforeach()
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
       ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(source ${sources})
    part_of(${source} owner)
    if(NOT owner STREQUAL folder OR source MATCHES "${other_system}\\.(h|cpp)$")
      continue()
    endif()
    math(EXPR checked "${checked} + 1")
    file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(include ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*" "" include "${include}")
      string(REGEX REPLACE "^([<\"][^>\"]*[>\"]).*$" "\\1" include "${include}")
      string(SUBSTRING "${include}" 1 -1 name)
      string(REGEX REPLACE ".$" "" name "${name}")
      if(include MATCHES "^<")
        library_of("${name}" library)
        if(library AND NOT library IN_LIST uses)
          string(APPEND crossings
                 "  ${source}: includes <${name}> of ${library}, which ${folder} does not link\n")
        endif()
        # The tree's top is on the include path, so a part's file in angle brackets is still a
        # part's file, and the arrows hold for it as for a quoted one.
        part_of("${name}" part)
        if(library OR NOT part)
          continue()
        endif()
        if(NOT part STREQUAL "settings" AND NOT EXISTS ${SOURCE_DIR}/${name})
          continue()
        endif()
      endif()
      # Files the build makes beside the part: the window's form and Qt's meta-object code.
      if(name MATCHES "^ui_[A-Za-z]+\\.h$" OR name MATCHES "\\.moc$")
        continue()
      endif()
      part_of("${name}" part)
      if(NOT part)
        string(APPEND crossings "  ${source}: includes ${include}, which is the file of no part "
                                "(an include names its file from the top of the tree)\n")
        continue()
      endif()
      if(NOT part STREQUAL "settings" AND NOT EXISTS ${SOURCE_DIR}/${name})
        string(APPEND crossings "  ${source}: includes ${include}, which does not exist\n")
        continue()
      endif()
      if(part STREQUAL folder)
        continue()
      endif()
      set(linked FALSE)
      foreach(target ${targets_of_${part}})
        if(target IN_LIST uses)
          set(linked TRUE)
        endif()
      endforeach()
      if(NOT linked)
        list(JOIN targets_of_${part} ", " part_targets)
        string(APPEND crossings "  ${source}: includes ${include} of ${part}, but ${folder} links "
                                "none of its targets (${part_targets})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(crossings)
  message(FATAL_ERROR "Includes that cross an arrow the build does not draw:\n${crossings}")
endif()
message(STATUS "The includes of ${checked} files keep to the arrows of their parts")
