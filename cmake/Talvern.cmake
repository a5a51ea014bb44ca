# One library per source folder, made of every .cpp in it (static unless a type is
# given). An empty folder gives an interface library so that the layering above stays
# valid while folders fill up.
function(talvern_library dir)
  set(type STATIC)
  if(ARGN)
    set(type ${ARGN})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(sources)
    add_library(talvern_${dir} ${type} ${sources})
    target_include_directories(talvern_${dir} PUBLIC ${CMAKE_SOURCE_DIR})
  else()
    add_library(talvern_${dir} INTERFACE)
    target_include_directories(talvern_${dir} INTERFACE ${CMAKE_SOURCE_DIR})
  endif()
endfunction()

# Links a folder library to the layers below it (interface links while it has no sources).
function(talvern_link target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${target} INTERFACE ${ARGN})
  else()
    target_link_libraries(${target} PUBLIC ${ARGN})
  endif()
endfunction()

# Test programs of one tests/ folder: its *_test.cpp files, with two groups split off
# into programs of their own so that CI can pick them by label: *_threads_test.cpp
# ("threaded", run again under TSan) and *_interop_test.cpp ("interop", needs ffmpeg).
# A program carries one label: its group's, or the folder's name for the rest.
function(talvern_test_program name label sources)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE talvern_test_support GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${label}")
endfunction()

function(talvern_test_dir dir)
  set(base ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
  file(GLOB plain CONFIGURE_DEPENDS ${base}/*_test.cpp)
  file(GLOB threaded CONFIGURE_DEPENDS ${base}/*_threads_test.cpp)
  file(GLOB interop CONFIGURE_DEPENDS ${base}/*_interop_test.cpp)
  foreach(group threaded interop)
    if(${group})
      list(REMOVE_ITEM plain ${${group}})
    endif()
  endforeach()
  if(plain)
    talvern_test_program(test_${dir} "${dir}" "${plain}")
  endif()
  if(threaded)
    talvern_test_program(test_${dir}_threads threaded "${threaded}")
  endif()
  if(interop)
    talvern_test_program(test_${dir}_interop interop "${interop}")
  endif()
endfunction()
