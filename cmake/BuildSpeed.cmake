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
