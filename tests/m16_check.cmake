# Compiles every core source once more for 16-bit real mode, so that nothing
# in the core closes the door on the DOS build.
file(MAKE_DIRECTORY ${OUT_DIR})
set(failed 0)
foreach(dir document screen viewer print app resident)
  file(GLOB sources ${SOURCE_DIR}/src/${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_fuzz\\.cpp$")
  foreach(src ${sources})
    get_filename_component(name ${src} NAME_WE)
    execute_process(
      COMMAND ${CXX} -m16 -march=i386 -std=c++20 -ffreestanding -fno-exceptions -fno-rtti
              -Os -I${SOURCE_DIR}/src -c ${src} -o ${OUT_DIR}/${dir}_${name}.o
      RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(SEND_ERROR "${src} does not build for 16-bit:\n${err}")
      set(failed 1)
    endif()
  endforeach()
endforeach()
if(failed)
  message(FATAL_ERROR "core sources fail the 16-bit build")
endif()
