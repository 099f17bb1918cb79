# halvex_export_every_api(<executable> <static libraries...>)
# The executable exports the C API (every default-visibility Kv* and kKv*
# name) of each library whole, used by the program or not: modules and
# plug-ins bind to those names at run time, and an archive member nothing
# in the program calls would otherwise be left out.
function(halvex_export_every_api target)
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  set(archives)
  foreach(library ${ARGN})
    list(APPEND archives $<TARGET_FILE:${library}>)
    add_dependencies(${target} ${library})
  endforeach()
  string(REPLACE ";" "," archive_list "${archives}")
  target_link_options(${target} PRIVATE "LINKER:--whole-archive,${archive_list},--no-whole-archive")
  set_property(TARGET ${target} PROPERTY HALVEX_EXPORTED_LIBRARIES ${ARGN})
endfunction()
