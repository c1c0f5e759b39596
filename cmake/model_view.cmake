# surfmend_stage_model_view(MODULES DESTINATION SIZE_VARIABLE): stages the
# page's model view in DESTINATION: its own files from web/view and the
# files of web/view/dependencies.txt from MODULES (a node_modules folder),
# each checked against its pinned SHA-256 first. Sets SIZE_VARIABLE to
# what the view loads, as "9.8 MB".
function(surfmend_stage_model_view modules destination size_variable)
  file(STRINGS "${PROJECT_SOURCE_DIR}/web/view/dependencies.txt" pins
       REGEX "^[0-9a-f]+ ")
  set(total 0)
  foreach(pin IN LISTS pins)
    string(REGEX REPLACE "^([0-9a-f]+) (.*)$" "\\1;\\2" fields "${pin}")
    list(GET fields 0 expected)
    list(GET fields 1 name)
    set(source "${modules}/${name}")
    if(NOT EXISTS "${source}")
      message(FATAL_ERROR "the model view needs ${source}: npm install "
              "occt-import-js@0.0.23 three@0.188.0 there")
    endif()
    file(SHA256 "${source}" actual)
    if(NOT actual STREQUAL expected)
      message(FATAL_ERROR "${source} is not the pinned file (SHA-256 "
              "${actual}, not ${expected}): the model view is not built")
    endif()
    get_filename_component(base ${name} NAME)
    if(base STREQUAL "LICENSE")
      set(base license.three.txt)
    endif()
    configure_file("${source}" "${destination}/${base}" COPYONLY)
    if(base MATCHES "\\.(js|wasm)$")
      file(SIZE "${source}" size)
      math(EXPR total "${total} + ${size}")
    endif()
  endforeach()
  foreach(own view.js view-worker.js faces.js)
    configure_file("${PROJECT_SOURCE_DIR}/web/view/${own}"
                   "${destination}/${own}" COPYONLY)
    file(SIZE "${PROJECT_SOURCE_DIR}/web/view/${own}" size)
    math(EXPR total "${total} + ${size}")
  endforeach()
  math(EXPR tenths "(${total} + 50000) / 100000")
  math(EXPR whole "${tenths} / 10")
  math(EXPR tenth "${tenths} % 10")
  set(${size_variable} "${whole}.${tenth} MB" PARENT_SCOPE)
endfunction()
