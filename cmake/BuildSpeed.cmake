# Faster builds where the tools are present; the result is the same without them.

# ccache, one cache per user shared by every clone: paths are hashed relative to
# the source folder so that a second clone hits the first one's objects.
option(ORBISCOPE_CCACHE "Compile through ccache when it is installed" ON)
find_program(ORB_CCACHE ccache)
if(ORBISCOPE_CCACHE AND ORB_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
      CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${ORB_CCACHE})
  # Debug info names the source folder through the map, so objects match across clones.
  add_compile_options(-fdebug-prefix-map=${CMAKE_SOURCE_DIR}=.)
endif()

# mold, else lld, else the default linker.
option(ORBISCOPE_FAST_LINKER "Link with mold or lld when installed" ON)
if(ORBISCOPE_FAST_LINKER AND NOT ORBISCOPE_TSAN)
  find_program(ORB_MOLD mold)
  find_program(ORB_LLD NAMES ld.lld ld.lld-14)
  if(ORB_MOLD)
    add_link_options(-fuse-ld=mold)
  elseif(ORB_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Precompiled headers: Qt Widgets and GoogleTest are parsed once per build, not
# once per file. Each kind is compiled in one small target and reused by the
# others; clang refuses a header made under other flags, so only g++ uses them.
option(ORBISCOPE_PCH "Precompile the Qt and GoogleTest headers" ON)
set(ORB_PCH_DIR ${CMAKE_CURRENT_LIST_DIR}/pch)
# orb_pch(TARGET KIND): KIND is widgets, test or widgettest.
function(orb_pch target kind)
  if(NOT ORBISCOPE_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  set(pch orb_pch_${kind})
  if(NOT TARGET ${pch})
    add_library(${pch} OBJECT ${ORB_PCH_DIR}/empty.cpp)
    set_target_properties(${pch} PROPERTIES AUTOMOC OFF)
    if(kind STREQUAL "widgets")
      target_link_libraries(${pch} PRIVATE Qt6::Widgets)
    elseif(kind STREQUAL "test")
      target_link_libraries(${pch} PRIVATE Qt6::Gui GTest::gtest)
    else()
      target_link_libraries(${pch} PRIVATE Qt6::Widgets Qt6::Test GTest::gtest)
    endif()
    # Named by an include path, not by its absolute path, so that the generated
    # header and its compiled form are the same in every clone.
    target_include_directories(${pch} PRIVATE ${ORB_PCH_DIR}/..)
    target_precompile_headers(${pch} PRIVATE <pch/${kind}.h>)
  endif()
  target_include_directories(${target} PRIVATE ${ORB_PCH_DIR}/..)
  target_precompile_headers(${target} REUSE_FROM ${pch})
endfunction()
