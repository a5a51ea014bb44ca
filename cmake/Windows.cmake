# The Windows target: the module as talvern-filters.dll over the system's own headers and
# libraries (the toolchain's), with our base classes, and the programs that test it under
# Wine. The headers under winext/win32/platform/ stand where platform/ stands on Linux.
include_directories(BEFORE ${CMAKE_SOURCE_DIR}/winext/win32)

# No runtime DLLs beside the module: libstdc++, libgcc and winpthread are linked in.
add_link_options(-static -static-libgcc -static-libstdc++)

file(GLOB winext_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/winext/win32/*.cpp)
add_library(talvern_winext STATIC ${winext_sources})
target_include_directories(talvern_winext PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(talvern_winext PUBLIC strmiids wmcodecdspuuid uuid ole32 oleaut32 advapi32 user32)

talvern_library(baseclasses)
talvern_library(crypto)
talvern_library(mp4base)
talvern_library(mp4writer)
talvern_library(typehandlers)
talvern_library(mux)
talvern_library(demux)

talvern_link(talvern_baseclasses talvern_winext)
talvern_link(talvern_crypto talvern_baseclasses)
talvern_link(talvern_mp4base talvern_winext)
talvern_link(talvern_typehandlers talvern_baseclasses talvern_mp4base)
talvern_link(talvern_mp4writer talvern_typehandlers)
talvern_link(talvern_mux talvern_crypto talvern_mp4writer talvern_typehandlers)
talvern_link(talvern_demux talvern_crypto talvern_mp4base)

file(GLOB module_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/module/*.cpp)
add_library(talvern_filters SHARED ${module_sources} ${CMAKE_SOURCE_DIR}/module/talvern-filters.def)
target_link_libraries(talvern_filters PRIVATE talvern_mux talvern_demux)
set_target_properties(talvern_filters PROPERTIES PREFIX "" OUTPUT_NAME "talvern-filters")

if(EXISTS ${CMAKE_SOURCE_DIR}/tests/windows/CMakeLists.txt)
  add_subdirectory(tests/windows)
endif()
