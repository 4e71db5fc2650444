# Cross-compiling for 16-bit real-mode DOS with the host g++ (needs
# g++-multilib for the 32-bit library headers): 32-bit code with operand
# prefixes that runs in real mode on a 386 or later, no C library, no
# exceptions, no RTTI. The link is ld with the program's linker script.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER g++)
endif()
set(CMAKE_ASM_COMPILER ${CMAKE_CXX_COMPILER})
include(${CMAKE_CURRENT_LIST_DIR}/Dos16Flags.cmake)
list(JOIN TOMELARK_DOS16_FLAGS " " DOS_CXX_FLAGS)
set(CMAKE_CXX_FLAGS_INIT "${DOS_CXX_FLAGS}")
set(CMAKE_ASM_FLAGS_INIT "-m16 -march=i386")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
