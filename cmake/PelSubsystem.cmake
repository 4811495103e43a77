# One static library per subsystem: pel_<name> from every .cpp in its folder.
# Sources are globbed so that new files need no edit here.
#
# Each library's headers are reachable only through a folder of its own,
# build/include/<name>/<name> (a link to src/<name>), given to the library
# and to whatever links it. A library therefore sees its own headers and
# those of the libraries it links, never the rest of src/: an include against
# the one-way graph fails to compile. The simulation's internal headers stop
# the client in the same way (sim_internals below).
set(PEL_MAIN_LIBS "" CACHE INTERNAL "")

# The warnings of every library, test and tool beyond -Wall -Wextra: no
# shadowing and no narrowing conversions. Conversions between signed and
# unsigned of one width are not reported.
function(pel_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wshadow -Wconversion -Wno-sign-conversion)
endfunction()

# Stops `target` from building while a file under `dir` includes with "..":
# such a climb would get round the include folders.
function(pel_include_check target label dir)
  if(NOT TARGET pel_${label}_includes)
    file(GLOB_RECURSE headers_and_sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.hpp ${dir}/*.inc)
    set(stamp ${PROJECT_BINARY_DIR}/include_check/${label}.stamp)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DDIR=${dir} -DSTAMP=${stamp}
              -P ${PROJECT_SOURCE_DIR}/cmake/PelIncludeCheck.cmake
      DEPENDS ${headers_and_sources} ${PROJECT_SOURCE_DIR}/cmake/PelIncludeCheck.cmake
      COMMENT "Checking that the includes of ${label} stay in their library" VERBATIM)
    add_custom_target(pel_${label}_includes DEPENDS ${stamp})
  endif()
  add_dependencies(${target} pel_${label}_includes)
endfunction()

function(pel_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;EXTRA_SOURCES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(pel_${name} STATIC ${sources} ${ARG_EXTRA_SOURCES})
  set(include_root ${PROJECT_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${include_root})
  if(NOT IS_SYMLINK ${include_root}/${name})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${include_root}/${name} SYMBOLIC)
  endif()
  target_include_directories(pel_${name} PUBLIC ${include_root})
  pel_include_check(pel_${name} ${name} ${CMAKE_CURRENT_SOURCE_DIR})
  pel_strict_warnings(pel_${name})
  target_link_libraries(pel_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set(PEL_MAIN_LIBS ${PEL_MAIN_LIBS} pel_${name} CACHE INTERNAL "")
endfunction()

# The simulation's internal headers (those the README does not list as the
# client's) refuse to be included unless PEL_SIM_INTERNALS is defined: the
# simulation itself, its tests, its benchmarks and the tools that build match
# states read them; the client does not.
function(pel_sim_internals target)
  target_compile_definitions(${target} PRIVATE PEL_SIM_INTERNALS=1)
endfunction()
