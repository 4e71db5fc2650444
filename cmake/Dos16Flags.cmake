# The compiler flags of 16-bit real-mode DOS code, for the DOS build's
# toolchain and the 16-bit check of the core: 32-bit code with operand
# prefixes that runs in real mode on a 386 or later, no C library, no
# exceptions, no RTTI, small code.
#
# Every byte of code stays in memory with a resident copy, so the calls are
# made cheap: the first three arguments in registers (every function of the
# program, the runtime's and the assembly entries' included, is built this
# way; the entries take no arguments), no frame pointer, the stack kept
# 4-byte aligned rather than 16, and no clones of functions with their
# arguments rearranged, which only add code here.
#
# The program reads the PC's own keyboard, which sends every hot key
# (TOMELARK_PC_KEYBOARD), and has no room to read a document ahead
# (TOMELARK_SMALL_ADDRESS_SPACE).
set(TOMELARK_DOS16_FLAGS -m16 -march=i386 -std=c++20 -ffreestanding -fno-exceptions -fno-rtti -nostdlib -Os
    -mregparm=3 -fomit-frame-pointer -mpreferred-stack-boundary=2 -fno-ipa-sra
    -fno-pie -fno-pic -fno-stack-protector -fno-asynchronous-unwind-tables -fno-threadsafe-statics
    -ffunction-sections -fdata-sections -DTOMELARK_SMALL_ADDRESS_SPACE -DTOMELARK_PC_KEYBOARD)
