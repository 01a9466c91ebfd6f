# zen_static_program(TARGET): the program carries the C++ runtime, ICU, PCRE2 and brotli
# in itself instead of loading them as shared libraries.
#
# A second launch only hands its message to the running instance and exits; loading and
# relocating five shared libraries (and tearing their mappings down again) was most of its
# time. Linked this way it maps libc and libm only. The GUI backend module keeps the
# system's shared libraries; the two sides share no C++ runtime state across the module
# boundary (plain types and virtual calls only, no exceptions), and the program exports
# none of the static copies' symbols.
#
# Sanitizer builds keep the shared libraries: their runtimes expect them.

set(_zen_static_archives)
foreach(_lib icuuc icudata pcre2-8 brotlidec brotlienc brotlicommon)
  find_library(ZEN_STATIC_${_lib} NAMES lib${_lib}.a)
  list(APPEND _zen_static_archives "${ZEN_STATIC_${_lib}}")
endforeach()
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" ZEN_HAVE_PACK_RELATIVE_RELOCS)

set(ZEN_STATIC_PROGRAM_AVAILABLE ON)
foreach(_archive ${_zen_static_archives})
  if(NOT _archive OR _archive MATCHES "-NOTFOUND$")
    set(ZEN_STATIC_PROGRAM_AVAILABLE OFF)
  endif()
endforeach()

# A target that sets ZEN_STATIC_DEPS gets the archives in place of the shared libraries.
# The choice is made per linking target, so tests and tools keep the shared ones.
function(_zen_static_swap imported)
  get_target_property(_shared ${imported} INTERFACE_LINK_LIBRARIES)
  get_property(_done TARGET ${imported} PROPERTY ZEN_STATIC_SWAPPED)
  if(_done)
    return()
  endif()
  set(_static ${ARGN})
  string(REPLACE ";" "$<SEMICOLON>" _shared_list "${_shared}")
  string(REPLACE ";" "$<SEMICOLON>" _static_list "${_static}")
  set_property(TARGET ${imported} PROPERTY INTERFACE_LINK_LIBRARIES
    "$<IF:$<BOOL:$<TARGET_PROPERTY:ZEN_STATIC_DEPS>>,${_static_list},${_shared_list}>")
  set_property(TARGET ${imported} PROPERTY ZEN_STATIC_SWAPPED ON)
endfunction()

if(ZEN_STATIC_PROGRAM_AVAILABLE AND NOT ZEN_SANITIZE)
  _zen_static_swap(PkgConfig::ICU "${ZEN_STATIC_icuuc}" "${ZEN_STATIC_icudata}" m)
  _zen_static_swap(PkgConfig::PCRE2 "${ZEN_STATIC_pcre2-8}")
  _zen_static_swap(PkgConfig::BROTLI "${ZEN_STATIC_brotlidec}" "${ZEN_STATIC_brotlienc}"
                   "${ZEN_STATIC_brotlicommon}")
endif()

function(zen_static_program target)
  if(NOT ZEN_STATIC_PROGRAM_AVAILABLE OR ZEN_SANITIZE)
    return()
  endif()
  set_property(TARGET ${target} PROPERTY ZEN_STATIC_DEPS ON)
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  if(ZEN_HAVE_PACK_RELATIVE_RELOCS)
    target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
endfunction()
