/* A .COM file: one segment, loaded at offset 100h. */
OUTPUT_FORMAT("elf32-i386")
SECTIONS
{
  . = 0x100;
  .text : { *(.text) *(.data) }
  .bss (NOLOAD) : { *(.bss) }
  /DISCARD/ : { *(.note*) }
}
