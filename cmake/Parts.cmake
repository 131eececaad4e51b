# The parts of the program and the arrows between them. Every part is a folder with its targets;
# a target's link line is the list of parts and libraries it may use. The build checks every
# include of a part against those link lines (cmake/CheckIncludes.cmake), because a link line
# alone lets a header or inline code reach a part it does not link.

# gemvalo_part(TARGET... [FOLDER folder] [WITHOUT_QT])
# Registers the targets as the part of FOLDER (by default the calling CMakeLists' folder).
# WITHOUT_QT: no Qt code generators run on the targets.
function(gemvalo_part)
  cmake_parse_arguments(PARSE_ARGV 0 part "WITHOUT_QT" "FOLDER" "")
  if(NOT part_FOLDER)
    file(RELATIVE_PATH part_FOLDER ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  foreach(target ${part_UNPARSED_ARGUMENTS})
    if(NOT TARGET ${target})
      message(FATAL_ERROR "gemvalo_part: ${target} is no target")
    endif()
    set_property(GLOBAL APPEND PROPERTY GEMVALO_PARTS "${part_FOLDER}=${target}")
    if(part_WITHOUT_QT)
      set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    endif()
  endforeach()
endfunction()

# Writes the arrows of every part, one line each: FOLDER TARGET USED..., where USED are the
# targets on its link line (public and private), then adds the check of every part's includes to
# the build.
function(gemvalo_check_part_includes)
  get_property(parts GLOBAL PROPERTY GEMVALO_PARTS)
  set(lines "")
  set(sources "")
  foreach(part ${parts})
    string(REPLACE "=" ";" part ${part})
    list(GET part 0 folder)
    list(GET part 1 target)
    get_target_property(type ${target} TYPE)
    get_target_property(imported ${target} IMPORTED)
    if(imported)
      # Built by another build (the renderer of a cross build), which checks its includes.
      set(used "(imported)")
    elseif(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(used ${target} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(used ${target} LINK_LIBRARIES)
    endif()
    if(NOT used)
      set(used "")
    endif()
    list(JOIN used " " used)
    string(APPEND lines "${folder} ${target} ${used}\n")
    if(NOT folder STREQUAL "settings" AND NOT imported)
      file(GLOB_RECURSE folder_sources CONFIGURE_DEPENDS
           ${PROJECT_SOURCE_DIR}/${folder}/*.h ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
      list(APPEND sources ${folder_sources})
    endif()
  endforeach()
  set(arrows ${CMAKE_BINARY_DIR}/part-arrows.txt)
  file(WRITE ${arrows}.new "${lines}")
  file(COPY_FILE ${arrows}.new ${arrows} ONLY_IF_DIFFERENT)
  list(REMOVE_DUPLICATES sources)

  get_target_property(qt_include_dirs Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
  set(stamp ${CMAKE_BINARY_DIR}/part-includes.checked)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DARROWS=${arrows} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            "-DQT_INCLUDE_DIRS=${qt_include_dirs}" -DWINDOWS=$<BOOL:${WIN32}> -P ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources} ${arrows} ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
    COMMENT "Checking every include of the parts against their link lines"
    VERBATIM)
  add_custom_target(part_includes ALL DEPENDS ${stamp})
endfunction()
