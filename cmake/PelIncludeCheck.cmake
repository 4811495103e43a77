# Run by the build (cmake -P) for one library folder: refuses an include whose
# path climbs with "..". Each library reaches the others only through the
# include folders of the libraries it links; a relative climb ("../link/x.hpp",
# or "ui/../link/x.hpp" through the include folder's link) would reach any
# file of src/ and slip past the one-way graph.
#
#   -DDIR=<library folder>  -DSTAMP=<file written when every include is clean>
if(NOT DIR)
  message(FATAL_ERROR "PelIncludeCheck: DIR is not set")
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false "${DIR}/*.cpp" "${DIR}/*.hpp" "${DIR}/*.h" "${DIR}/*.inc")
set(faults "")
foreach(file IN LISTS files)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*[\"<]([^\">]*)[\">]")
      set(path "${CMAKE_MATCH_1}")
      if(path MATCHES "(^|/)\\.\\.(/|$)")
        file(RELATIVE_PATH shown "${DIR}/.." "${file}")
        string(APPEND faults "\n  ${shown}: #include \"${path}\"")
      endif()
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "Includes that climb out of their library with \"..\" (include \"<library>/<file>\" "
                      "of a library this one links instead):${faults}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
