# One static library per subsystem: pel_<name> from every .cpp in its folder.
# Sources are globbed so that new files need no edit here.
set(PEL_MAIN_LIBS "" CACHE INTERNAL "")

function(pel_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;EXTRA_SOURCES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(pel_${name} STATIC ${sources} ${ARG_EXTRA_SOURCES})
  target_include_directories(pel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(pel_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set(PEL_MAIN_LIBS ${PEL_MAIN_LIBS} pel_${name} CACHE INTERNAL "")
endfunction()
