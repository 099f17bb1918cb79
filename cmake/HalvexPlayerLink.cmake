# Outside the sanitizer trees a player takes the system libraries that ship
# static archives into itself (HarfBuzz has none and is opened at run time):
# the engine's archives (the targets given) and those archives are one group
# ahead of the shared copies, which --as-needed then leaves out. It stays
# position independent, keeping address randomisation. Without every archive
# it links shared. Most of a short run otherwise went to the dynamic loader
# mapping and relocating some thirty shared objects.
function(halvex_link_player_statically player)
  if(HALVEX_SANITIZE OR HALVEX_FUZZ)
    return()
  endif()
  set(static_names pcre2-16 cairo pixman-1 fontconfig expat freetype png16 brotlidec brotlicommon
    xcb-shm xcb-render Xcursor Xfixes Xrender Xext X11-xcb X11 xcb Xau Xdmcp icui18n icuuc icudata ffi gif jpeg z)
  set(static_archives)
  foreach(name IN LISTS static_names)
    find_library(HALVEX_STATIC_${name} NAMES lib${name}.a)
    if(NOT HALVEX_STATIC_${name})
      message(STATUS "${player} links the system libraries shared: no lib${name}.a")
      set(static_archives)
      break()
    endif()
    list(APPEND static_archives ${HALVEX_STATIC_${name}})
  endforeach()
  if(static_archives)
    set(engine_archives)
    foreach(library IN LISTS ARGN)
      list(APPEND engine_archives $<TARGET_FILE:${library}>)
    endforeach()
    target_link_options(${player} PRIVATE -Wl,--as-needed -static-libstdc++ -static-libgcc)
    target_link_libraries(${player} PRIVATE -Wl,--start-group ${engine_archives} ${static_archives} -Wl,--end-group)
  endif()
  # Packed relative relocations: the loader reads a few kilobytes at start
  # instead of some 800 KB of relocation records.
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" HALVEX_LINKER_PACKS_RELOCS)
  if(HALVEX_LINKER_PACKS_RELOCS)
    target_link_options(${player} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
endfunction()
