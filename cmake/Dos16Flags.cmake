# The compiler flags of 16-bit real-mode DOS code, for the DOS build's
# toolchain and the 16-bit check of the core: 32-bit code with operand
# prefixes that runs in real mode on a 386 or later, no C library, no
# exceptions, no RTTI, small code.
set(TOMELARK_DOS16_FLAGS -m16 -march=i386 -std=c++20 -ffreestanding -fno-exceptions -fno-rtti -nostdlib -Os
    -fno-pie -fno-pic -fno-stack-protector -fno-asynchronous-unwind-tables -fno-threadsafe-statics
    -ffunction-sections -fdata-sections -DTOMELARK_SMALL_ADDRESS_SPACE)
