# The clang parse of the whole tree (tools/sanitize/clang_syntax.py) on a
# compile database of two units written here: a clean one passes, and one
# whose only fault is a warning fails and is named, so the parse keeps every
# warning an error. The commands have the build's shape (a launcher, the
# object and dependency files) that the parse drops.
#
#   cmake -DROOT=<source folder> -DWORK=<scratch folder> -DPYTHON=<python3> -P clang_syntax_test.cmake
set(script "${ROOT}/tools/sanitize/clang_syntax.py")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

file(WRITE "${WORK}/clean.cpp" "int clean(int x) { return x + 1; }\n")
# An unused variable: -Wall warns, and nothing else is wrong with the unit.
file(WRITE "${WORK}/warns.cpp" "int warns(int x) {\n  int unused = x;\n  return 1;\n}\n")

function(entry out file)
  set(${out} "{\"directory\": \"${WORK}\", \"file\": \"${WORK}/${file}.cpp\", \"command\": \
\"/usr/bin/ccache /usr/bin/c++ -std=c++20 -Wall -Wextra -MD -MT ${file}.o -MF ${file}.o.d -o ${file}.o -c ${WORK}/${file}.cpp\"}"
      PARENT_SCOPE)
endfunction()
entry(clean clean)
entry(warns warns)

function(run_parse dir out_result out_text)
  execute_process(COMMAND ${PYTHON} ${script} ${dir} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_text} "${out}${err}" PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY "${WORK}/clean_only" "${WORK}/with_warning")
file(WRITE "${WORK}/clean_only/compile_commands.json" "[${clean}]\n")
file(WRITE "${WORK}/with_warning/compile_commands.json" "[${clean}, ${warns}]\n")

run_parse("${WORK}/clean_only" result text)
if(NOT result EQUAL 0 OR NOT text MATCHES "parses all 1 units")
  message(FATAL_ERROR "the parse refused a clean unit (${result}): ${text}")
endif()

run_parse("${WORK}/with_warning" result text)
if(result EQUAL 0)
  message(FATAL_ERROR "the parse let a unit with a warning through: ${text}")
endif()
if(NOT text MATCHES "refuses 1 of 2 units" OR NOT text MATCHES "warns\\.cpp" OR NOT text MATCHES "unused")
  message(FATAL_ERROR "the refusal does not name the warning's unit alone: ${text}")
endif()
# Nothing of the build's own outputs is written by a parse.
if(EXISTS "${WORK}/warns.o" OR EXISTS "${WORK}/clean.o.d")
  message(FATAL_ERROR "the parse wrote an object or a dependency file")
endif()
