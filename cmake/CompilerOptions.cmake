# Warning and sanitizer settings shared by every target of the project.
add_compile_options(-Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers)
if(VELTR_WERROR)
  add_compile_options(-Werror)
endif()

if(VELTR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz build (docs/fuzzing.md): every object carries libFuzzer's coverage
# (but for the functions fuzz/coverage_ignorelist.txt names) and both
# sanitizers; the fuzz targets add the fuzzer's own main.
if(VELTR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VELTR_FUZZ needs clang: -DCMAKE_CXX_COMPILER=clang++-14")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer
                      -fsanitize-coverage-ignorelist=${PROJECT_SOURCE_DIR}/fuzz/coverage_ignorelist.txt)
  add_link_options(-fsanitize=address,undefined)
endif()

# Layers. Each library exposes only its own headers: they are linked into an
# include folder of the library's own under the build tree, at the path they
# have in the source tree, and that folder is the library's only include
# directory. A library therefore sees the headers of the libraries it links
# and no others, so an upward include fails to build.
set(VELTR_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include)

# veltr_expose_headers(<target> <PUBLIC|INTERFACE> <header>...)
# Makes the headers (paths relative to the current source folder) visible to
# <target> and to whatever links it.
function(veltr_expose_headers target scope)
  set(root ${VELTR_INCLUDE_ROOT}/${target})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(header ${ARGN})
    get_filename_component(link ${root}/${folder}/${header} ABSOLUTE)
    get_filename_component(link_dir ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${link_dir})
    if(NOT IS_SYMLINK ${link})
      file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${link} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# veltr_expose_folder(<target> <PRIVATE|PUBLIC> <folder>)
# Makes a whole source folder (relative to the project) visible to <target>:
# for test, tool and benchmark programs, which include their own helpers.
function(veltr_expose_folder target scope folder)
  set(root ${VELTR_INCLUDE_ROOT}/${target})
  get_filename_component(link ${root}/${folder} ABSOLUTE)
  get_filename_component(link_dir ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${link_dir})
  if(NOT IS_SYMLINK ${link})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${link} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# veltr_add_library(<name> <source>... [HEADERS <header>...])
# A static library of the project, compiled position-independent so that
# libqorscsi.so can take it in, with its symbols hidden from any shared
# object. It exposes the headers of its folder (all *.h there, or those listed
# after HEADERS).
function(veltr_add_library name)
  cmake_parse_arguments(ARG "" "" "HEADERS" ${ARGN})
  add_library(${name} STATIC ${ARG_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                           VISIBILITY_INLINES_HIDDEN ON)
  if(ARG_HEADERS)
    set(headers ${ARG_HEADERS})
  else()
    file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
         ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  veltr_expose_headers(${name} PUBLIC ${headers})
endfunction()

# veltr_add_interface(<name> [<header>...])
# A library of headers only, exposing the listed headers of its folder (all
# *.h there when none are listed).
function(veltr_add_interface name)
  add_library(${name} INTERFACE)
  set(headers ${ARGN})
  if(NOT headers)
    file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
         ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  veltr_expose_headers(${name} INTERFACE ${headers})
endfunction()
