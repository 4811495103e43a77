# Embeds every file under assets/ byte for byte into pel_base: one .incbin per
# file in a generated assembly file, and a sorted table of paths in C++.
function(pel_embed_assets out_asm out_cpp)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/assets
       ${PROJECT_SOURCE_DIR}/assets/*)
  list(FILTER files EXCLUDE REGEX "(^|/)\\.")
  list(SORT files)
  set(asm ".section .rodata\n")
  set(decls "")
  set(rows "")
  set(i 0)
  foreach(rel IN LISTS files)
    set(abs ${PROJECT_SOURCE_DIR}/assets/${rel})
    string(APPEND asm ".balign 16\n.global pel_asset_${i}_begin\npel_asset_${i}_begin:\n.incbin \"${abs}\"\n.global pel_asset_${i}_end\npel_asset_${i}_end:\n.byte 0\n")
    string(APPEND decls "extern \"C\" const unsigned char pel_asset_${i}_begin[];\nextern \"C\" const unsigned char pel_asset_${i}_end[];\n")
    string(APPEND rows "    {\"${rel}\", pel_asset_${i}_begin, pel_asset_${i}_end},\n")
    math(EXPR i "${i} + 1")
  endforeach()
  string(APPEND asm ".section .note.GNU-stack,\"\",@progbits\n")
  file(CONFIGURE OUTPUT ${out_asm} CONTENT "${asm}")
  file(CONFIGURE OUTPUT ${out_cpp} CONTENT
"// Generated from the files under assets/; do not edit.
#include \"base/assets.hpp\"
${decls}
namespace pel::base::detail {
const AssetRow ASSET_ROWS[] = {
${rows}    {nullptr, nullptr, nullptr},
};
const std::size_t ASSET_COUNT = ${i};
}  // namespace pel::base::detail
")
  set(abs_files "")
  foreach(rel IN LISTS files)
    list(APPEND abs_files ${PROJECT_SOURCE_DIR}/assets/${rel})
  endforeach()
  set_source_files_properties(${out_asm} PROPERTIES OBJECT_DEPENDS "${abs_files}")
endfunction()
