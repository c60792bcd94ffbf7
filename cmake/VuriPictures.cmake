# The program's pictures are drawn by the project itself: a folder's Python
# script writes SVG drawings (see tools/pictures/vuripictures.py), the build
# renders the PNG and GIF files that the code names, and the pictures are
# compiled into the folder's library as Qt resources.
#
# vuri_add_pictures(<target> SCRIPT <script.py> NAME <resource name>)
#
# The script runs when CMake configures (again whenever it changes); the
# resources are registered with Q_INIT_RESOURCE(<resource name>), which a
# static library's user must call. Files the script draws for the Resources
# folder beside the programs are put there.

include_guard(GLOBAL)

# The drawing helpers and the renderer, found from this file's place.
macro(_vuri_pictures_dir)
  get_filename_component(VURI_PICTURES_DIR ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tools/pictures ABSOLUTE)
endmacro()

function(_vuri_picture_renderer)
  if(TARGET vuri_render_pictures)
    return()
  endif()
  _vuri_pictures_dir()
  find_package(Qt5 REQUIRED COMPONENTS Gui Svg)
  add_executable(vuri_render_pictures ${VURI_PICTURES_DIR}/render_pictures.cpp)
  target_link_libraries(vuri_render_pictures PRIVATE Qt5::Gui Qt5::Svg)
  # A build tool, not part of the suite: no sanitizers (it runs during the
  # build) and not among the programs.
  set_target_properties(vuri_render_pictures PROPERTIES
    COMPILE_OPTIONS "-Wall;-Wextra"
    LINK_OPTIONS ""
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
endfunction()

function(vuri_add_pictures target)
  cmake_parse_arguments(P "" "SCRIPT;NAME" "" ${ARGN})
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  find_package(Qt5 REQUIRED COMPONENTS Core)
  _vuri_pictures_dir()
  _vuri_picture_renderer()
  get_filename_component(script ${P_SCRIPT} ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/pictures)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${VURI_PICTURES_DIR} PYTHONDONTWRITEBYTECODE=1
            ${Python3_EXECUTABLE} ${script} ${out} ${P_NAME}
    RESULT_VARIABLE result
    ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Drawing the pictures of ${target} failed:\n${error}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${script} ${VURI_PICTURES_DIR}/vuripictures.py)

  file(STRINGS ${out}/rendered.txt rendered)
  list(TRANSFORM rendered PREPEND ${out}/)
  # A drawing the script changed keeps the manifest as it was, so the
  # rendering depends on the drawings themselves.
  file(STRINGS ${out}/drawings.txt drawings)
  list(TRANSFORM drawings PREPEND ${out}/)
  add_custom_command(OUTPUT ${rendered}
    COMMAND vuri_render_pictures ${out}/manifest.txt
    DEPENDS ${out}/manifest.txt ${drawings} vuri_render_pictures
    COMMENT "Rendering the pictures of ${target}"
    VERBATIM)
  # The resource name is the name of the .qrc file.
  qt5_add_resources(resources ${out}/${P_NAME}.qrc)
  target_sources(${target} PRIVATE ${resources})

  # Picture files of the programs' Resources folder ("../Resources" beside
  # the programs) are copied there.
  file(STRINGS ${out}/files.txt files)
  set(copies)
  foreach(file IN LISTS files)
    get_filename_component(name ${file} NAME)
    set(copy ${CMAKE_BINARY_DIR}/Resources/${name})
    add_custom_command(OUTPUT ${copy}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${out}/${file} ${copy}
      DEPENDS ${out}/${file})
    list(APPEND copies ${copy})
  endforeach()
  if(copies)
    add_custom_target(${P_NAME}_files DEPENDS ${copies})
    add_dependencies(${target} ${P_NAME}_files)
  endif()
endfunction()
