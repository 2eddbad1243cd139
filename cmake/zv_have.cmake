# Which services the library has yet: the robustness drivers
# (tests/support/exercise.cpp) leave out the calls of those not yet built.
# Sets ZV_HAVE_DEFINITIONS. TODO: drop once seek and the key-frame table
# are in the library.
set(ZV_HAVE_DEFINITIONS "")
file(GLOB zv_have_sources ${CMAKE_SOURCE_DIR}/src/api/*.cpp)
foreach(src ${zv_have_sources})
  file(READ ${src} text)
  if(text MATCHES "ZVAviPushSeekMovi\\(")
    list(APPEND ZV_HAVE_DEFINITIONS ZV_HAVE_SEEK=1)
  endif()
  if(text MATCHES "ZVAviPushInitIFrame\\(")
    list(APPEND ZV_HAVE_DEFINITIONS ZV_HAVE_KEYFRAMES=1)
  endif()
endforeach()
