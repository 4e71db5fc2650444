/* Small-model layout of TOMELARK.EXE. The code segment holds only code,
   the start-up first, from offset 0. The data segment starts at the next
   paragraph after the code; its first 16 bytes stay empty, so that no
   object sits at offset 0 and a null pointer points at nothing. Read-only
   data, data and BSS follow, then the stack and the heap, each of a fixed
   size: the segment is only as long as the program needs, so that a
   resident copy keeps no more. The heap comes last, so that the program
   can make it larger at start by what the screen it finds needs (the
   runtime's ExtendHeap). Both are sized to their high-water marks on the
   largest documents with a margin (the README has the figures). */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

__stack_size = 0x1400;
__heap_size = 0x1000;

SECTIONS
{
  .text 0 : AT(0)
  {
    KEEP(*(.startup))
    *(.text .text.*)
  }
  __code_size = SIZEOF(.text);
  __data_image = ALIGN(LOADADDR(.text) + SIZEOF(.text), 16);
  __data_paragraph = __data_image / 16;

  .data 0x10 : AT(__data_image + 0x10)
  {
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
    *(.data .data.*)
    . = ALIGN(2);
  }
  .bss (NOLOAD) :
  {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  __stack_bottom = __bss_end;
  __stack_top = __stack_bottom + __stack_size - 4;
  __heap_start = __stack_bottom + __stack_size;
  __heap_end = __heap_start + __heap_size;
  __data_end = ALIGN(__heap_end, 16);
  __data_paragraphs = __data_end / 16;

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors) *(.gnu*) }
}
ASSERT(__code_size <= 0x10000, "the code does not fit in one 64 KiB segment")
ASSERT(__data_end <= 0x10000, "the data segment is larger than 64 KiB")
