# Limits what an extension module exports to its init function: without a version script
# the libstdc++ template code linked into it would be exported too.
function(quintara_export_only_init target)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(map "${CMAKE_CURRENT_BINARY_DIR}/${target}.exports")
    file(WRITE "${map}" "{ global: PyInit_${target}; local: *; };\n")
    target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${map}")
  endif()
endfunction()
