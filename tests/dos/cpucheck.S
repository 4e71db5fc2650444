// CPUCHECK.COM: the start-up's check for a 386 over flags that read back
// as an 8086's (bits 12 to 15 always set, MODE 1), as a 286's in real mode
// (always clear, MODE 2) or as they are (MODE 0). DOSBox emulates no
// processor before the 386, so the older ones are played by the macros.
	.code16
	.text
_start:
	jmp	cpu_check

	.macro	read_flags
	pushf
	popw	%ax
#if MODE == 1
	orw	$0xF000, %ax
#elif MODE == 2
	andw	$0x0FFF, %ax
#endif
	.endm
	.macro	write_flags
	pushw	%ax
	popf
	.endm
#include "platform/dos/cpu_check.inc"

is_386:
	movw	$passed, %dx
	movb	$0x09, %ah
	int	$0x21
	movw	$0x4C00, %ax
	int	$0x21
passed:
	.ascii	"386 or later\r\n$"

	.section .note.GNU-stack, "", @progbits
