// Start-up code of the DOS program. DOS enters at CS:0000 with DS = ES =
// the PSP and SS:SP at the top of the data segment, as the .EXE header
// asks. The C++ code is 32-bit code run in real mode: it reaches locals
// through DS as well as SS and uses ES for string moves, so all three are
// the data segment, and it addresses the stack through ESP, so ESP is
// loaded whole. Calls into it are 32-bit (calll): it returns with retl.
	.code16
	.section .startup, "ax"
	.globl _start
_start:
	jmp	cpu_check

// Where a resident copy keeps its signature: a length byte and up to 128
// bytes, at the same place in every copy.
	.globl tl_signature
tl_signature:
	.space	129

// The program needs a 386 (cpu_check.inc); the flags are read and
// written as they are.
	.macro	read_flags
	pushf
	popw	%ax
	.endm
	.macro	write_flags
	pushw	%ax
	popf
	.endm
#include "cpu_check.inc"

is_386:
	movw	%ds, %dx		// the PSP
	cli
	movw	%ss, %ax
	movw	%ax, %ds
	movw	%ax, %es
	movl	$__stack_top, %esp
	sti
	cld
	movw	%ax, %cs:tl_data_segment

	// Clear the BSS.
	movl	$__bss_start, %edi
	movl	$__bss_end, %ecx
	subl	%edi, %ecx
	xorb	%al, %al
	rep stosb
	movw	%dx, tl_psp_segment	// after the clearing: it lives in the BSS

	// The stack filled with a mark up to near its top, so that its depth
	// can be measured.
	movl	$__stack_bottom, %edi
	movl	$__stack_top - 60, %ecx
	subl	%edi, %ecx
	movb	$0x5A, %al
	rep stosb

	// Keep only the code, the data segment and the stack: the rest of
	// memory goes back to DOS for the far blocks.
	movw	%ds, %bx
	addw	$__data_paragraphs, %bx
	subw	tl_psp_segment, %bx
	movw	tl_psp_segment, %es
	movb	$0x4A, %ah
	int	$0x21
	movw	%ds, %ax
	movw	%ax, %es

	// Constructors of static objects.
	movl	$__init_array_start, %esi
1:	cmpl	$__init_array_end, %esi
	jae	2f
	pushl	%esi
	movl	(%esi), %eax
	calll	*%eax
	popl	%esi
	addl	$4, %esi
	jmp	1b
2:
	calll	tl_dos_main
	movb	$0x4C, %ah
	int	$0x21

	.text
	.globl tl_data_segment
tl_data_segment:
	.word	0

// Interrupt 23h (Ctrl+C, Ctrl+Break): ignored, so the program is never
// ended behind the screen's back.
	.globl tl_int23_entry
tl_int23_entry:
	iret

// Interrupt 24h (critical error): no prompt. The error is recorded as 71
// for the platform, which fails the DOS call that met it, and DOS is told
// to ignore it.
	.globl tl_int24_entry
tl_int24_entry:
	pushw	%ds
	movw	%cs:tl_data_segment, %ds
	movw	$71, tl_critical_error
	popw	%ds
	xorb	%al, %al
	iret

	.section .note.GNU-stack, "", @progbits
