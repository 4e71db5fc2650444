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
set(DOS_CXX_FLAGS "-m16 -march=i386 -std=c++20 -ffreestanding -fno-exceptions -fno-rtti -nostdlib -Os -fno-pie -fno-pic -fno-stack-protector -fno-asynchronous-unwind-tables -fno-threadsafe-statics -ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "${DOS_CXX_FLAGS}")
set(CMAKE_ASM_FLAGS_INIT "-m16 -march=i386")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
