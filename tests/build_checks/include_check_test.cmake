# The build's include check (cmake/PelIncludeCheck.cmake): it refuses every
# form of a climb out of a library, lets the graph's own includes through,
# and finds every library of src/ clean.
#
#   cmake -DROOT=<source folder> -DWORK=<scratch folder> -P include_check_test.cmake
set(check "${ROOT}/cmake/PelIncludeCheck.cmake")

function(run_check dir out_result out_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DDIR=${dir} -P ${check}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_text} "${out}${err}" PARENT_SCOPE)
endfunction()

# Each refused include alone in a library folder of its own.
set(refused
    "#include \"../link/protocol.hpp\""
    "#include \"ui/../link/protocol.hpp\""
    "#include <../link/protocol.hpp>"
    "  #  include \"../../tests/render/gl_window.hpp\""
    "#include \"tick/..\"")
set(i 0)
foreach(line IN LISTS refused)
  set(dir "${WORK}/refused_${i}/ui")
  file(REMOVE_RECURSE "${WORK}/refused_${i}")
  file(MAKE_DIRECTORY "${dir}/nested")
  file(WRITE "${dir}/nested/panel.cpp" "#include \"ui/panel.hpp\"\n${line}\nint x;\n")
  run_check("${dir}" result text)
  if(result EQUAL 0)
    message(FATAL_ERROR "the check let through: ${line}")
  endif()
  if(NOT text MATCHES "ui/nested/panel.cpp")
    message(FATAL_ERROR "the refusal does not name the file: ${text}")
  endif()
  math(EXPR i "${i} + 1")
endforeach()

# Names that only look like a climb pass.
set(dir "${WORK}/allowed/sim")
file(REMOVE_RECURSE "${WORK}/allowed")
file(MAKE_DIRECTORY "${dir}")
file(WRITE "${dir}/view.hpp" "#include \"sim/tick/phases.hpp\"\n#include \"data/..kinds.hpp\"\n#include <a..b/c.hpp>\n// #include not at line start: \"../x\"\n")
run_check("${dir}" result text)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the check refused a clean folder: ${text}")
endif()

# Every library of the game.
file(GLOB libraries LIST_DIRECTORIES true "${ROOT}/src/*")
foreach(lib IN LISTS libraries)
  if(IS_DIRECTORY "${lib}")
    run_check("${lib}" result text)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${text}")
    endif()
  endif()
endforeach()
