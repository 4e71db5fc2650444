// KEYSRV.COM: runs a program under DOSBox with scripted keys and takes
// pictures of its screen. It reads KEYS.BIN:
//   the program's name, NUL-terminated; its command tail (length byte,
//   text, CR); then records:
//     'K' lo hi   a key as interrupt 16h returns it (AL character, AH scan
//                 code), served only after an interrupt 28h since the last
//                 key, so that the screen has settled
//     'D' name 0  at the next interrupt 28h, write the screen to the file
//     'C'         at the next interrupt 28h, raise interrupt 23h, as DOS
//                 does after Ctrl+C or Ctrl+Break
//     'S' name 0  while the program is busy (it polls for keys without an
//                 interrupt 28h) and three timer ticks after the last key,
//                 write the screen to the file; skipped if the program
//                 waits again first
//     'E'         the end; from here on every key is Esc
// Before all that comes one word: the paragraphs of memory KEYSRV keeps
// for itself (at least 1000h), so that a test can leave the program less.
// The screen file holds the text screen (B000h or B800h by the BIOS's CRT
// port), 160 bytes a row: 25 rows, or the 43 or 50 that the BIOS data
// byte at 0040:0084 gives; then the cursor position and shape words.
// Before the program starts the screen goes to BEFORE.SCR, after it ends
// to AFTER.SCR, and RESULT.BIN gets its exit code (one byte) and the
// number of records it left unserved (one word).
	.code16
	.text
	.globl _start
_start:
	movw	$stack_top, %sp

	// Read the script.
	movw	$script_name, %dx
	movw	$0x3D00, %ax
	int	$0x21
	jc	fail
	movw	%ax, %bx
	movw	$script, %dx
	movw	$script_size, %cx
	movb	$0x3F, %ah
	int	$0x21
	jc	fail
	movb	$0x3E, %ah
	int	$0x21

	// Keep what the script asks for, at least 64 KiB; the rest is for the
	// program.
	movw	script, %bx
	cmpw	$0x1000, %bx
	jae	1f
	movw	$0x1000, %bx
1:	movb	$0x4A, %ah
	int	$0x21

	// The program name, then the tail.
	movw	$script+2, %si
1:	lodsb
	testb	%al, %al
	jnz	1b
	movw	%si, tail_ptr
	xorb	%ah, %ah
	movb	(%si), %al
	addw	%ax, %si
	addw	$2, %si
	movw	%si, record

	movw	$before_name, %dx
	call	dump

	// Hook interrupts 16h and 28h.
	movw	$0x3516, %ax
	int	$0x21
	movw	%bx, old16
	movw	%es, old16+2
	movw	$0x3528, %ax
	int	$0x21
	movw	%bx, old28
	movw	%es, old28+2
	push	%ds
	pop	%es
	movw	$0x2516, %ax
	movw	$int16, %dx
	int	$0x21
	movw	$0x2528, %ax
	movw	$int28, %dx
	int	$0x21

	// Run the program.
	movw	tail_ptr, %ax
	movw	%ax, exec_tail
	movw	%cs, exec_tail+2
	movw	%cs, exec_fcb1+2
	movw	%cs, exec_fcb2+2
	movw	%sp, saved_sp
	movw	$exec_block, %bx
	movw	$script+2, %dx
	movw	$0x4B00, %ax
	int	$0x21
	cli
	movw	%cs, %ax
	movw	%ax, %ss
	movw	%cs:saved_sp, %sp
	sti
	movw	%ax, %ds
	movw	%ax, %es
	movb	$0xFF, %al
	jc	2f
	movb	$0x4D, %ah
	int	$0x21
2:	movb	%al, result

	// Put the vectors back.
	push	%ds
	lds	old16, %dx
	movw	$0x2516, %ax
	int	$0x21
	pop	%ds
	push	%ds
	lds	old28, %dx
	movw	$0x2528, %ax
	int	$0x21
	pop	%ds

	movw	$after_name, %dx
	call	dump

	// Count what was left of the script.
	movw	record, %si
	xorw	%cx, %cx
3:	movb	(%si), %al
	cmpb	$'E', %al
	je	5f
	incw	%cx
	incw	%si
	cmpb	$'C', %al
	je	3b
	cmpb	$'K', %al
	jne	4f
	addw	$2, %si
	jmp	3b
4:	lodsb
	testb	%al, %al
	jnz	4b
	jmp	3b
5:	movw	%cx, result+1
	movw	$result_name, %dx
	movw	$0x3C00, %ax
	xorw	%cx, %cx
	int	$0x21
	jc	fail
	movw	%ax, %bx
	movw	$result, %dx
	movw	$3, %cx
	movb	$0x40, %ah
	int	$0x21
	movb	$0x3E, %ah
	int	$0x21
	movb	result, %al
	movb	$0x4C, %ah
	int	$0x21

fail:
	movw	$0x4CFE, %ax
	int	$0x21

// Writes the screen and the cursor to the file named at DS:DX.
// Needs DS = CS; keeps every register.
dump:
	pusha
	push	%es
	movw	$0x3C00, %ax
	xorw	%cx, %cx
	int	$0x21
	jc	9f
	movw	%ax, %bx
	// The cursor words from the BIOS data area.
	movw	$0x40, %ax
	movw	%ax, %es
	movw	%es:0x50, %ax
	movw	%ax, cursor
	movw	%es:0x60, %ax
	movw	%ax, cursor+2
	movw	$0xB800, %ax
	cmpb	$0xB4, %es:0x63
	jne	6f
	movw	$0xB000, %ax
6:	// 160 bytes a row, 25 rows unless the BIOS keeps 26 to 50.
	movb	%es:0x84, %cl
	incb	%cl
	cmpb	$26, %cl
	jb	7f
	cmpb	$50, %cl
	jbe	8f
7:	movb	$25, %cl
8:	push	%ax
	movb	$160, %al
	mulb	%cl
	movw	%ax, %cx
	pop	%ax
	push	%ds
	movw	%ax, %ds
	xorw	%dx, %dx
	movb	$0x40, %ah
	int	$0x21
	pop	%ds
	movw	$cursor, %dx
	movw	$4, %cx
	movb	$0x40, %ah
	int	$0x21
	movb	$0x3E, %ah
	int	$0x21
9:	pop	%es
	popa
	ret

// The key the script offers now: CF clear and AX the key, or CF set.
// Needs DS = CS.
current_key:
	push	%si
	movw	record, %si
	movb	(%si), %al
	cmpb	$'K', %al
	je	1f
	cmpb	$'E', %al
	jne	2f
	movw	$0x011B, %ax	// Esc
	clc
	pop	%si
	ret
1:	movw	1(%si), %ax
	clc
	pop	%si
	ret
2:	stc
	pop	%si
	ret

// Moves past the key just served and notes the timer tick.
take_key:
	push	%si
	push	%ax
	push	%es
	movw	record, %si
	cmpb	$'K', (%si)
	jne	1f
	addw	$3, record
1:	movb	$0, settled
	movw	$0x40, %ax
	movw	%ax, %es
	movw	%es:0x6C, %ax
	movw	%ax, served_tick
	pop	%es
	pop	%ax
	pop	%si
	ret

// A picture of the busy program's screen, when the script asks for one
// and three ticks have passed since the last key. Needs DS = CS.
busy_dump:
	push	%si
	push	%ax
	push	%dx
	push	%es
	movw	record, %si
	cmpb	$'S', (%si)
	jne	1f
	movw	$0x40, %ax
	movw	%ax, %es
	movw	%es:0x6C, %ax
	subw	served_tick, %ax
	cmpw	$3, %ax
	jb	1f
	incw	%si
	movw	%si, %dx
2:	lodsb
	testb	%al, %al
	jnz	2b
	movw	%si, record
	call	dump
1:	pop	%es
	pop	%dx
	pop	%ax
	pop	%si
	ret

int16:
	cmpb	$0x00, %ah
	je	16f
	cmpb	$0x10, %ah
	je	16f
	cmpb	$0x01, %ah
	je	11f
	cmpb	$0x11, %ah
	je	11f
	ljmp	*%cs:old16
11:	// Is a key waiting? ZF clear with the key in AX, ZF set if none.
	push	%ds
	push	%cs
	pop	%ds
	cmpb	$0, settled
	jne	14f
	call	busy_dump
	jmp	13f
14:	push	%ax
	call	current_key
	jc	12f
	addw	$2, %sp
	pop	%ds
	push	%bp
	movw	%sp, %bp
	andw	$0xFFBF, 6(%bp)
	pop	%bp
	iret
12:	pop	%ax
13:	pop	%ds
	push	%bp
	movw	%sp, %bp
	orw	$0x0040, 6(%bp)
	pop	%bp
	iret
16:	// Take a key. Only asked for after a key was reported waiting; if the
	// script has none, the next key is served at once.
	push	%ds
	push	%cs
	pop	%ds
17:	call	current_key
	jnc	18f
	// Dumps first: nothing waits for an idle call any more.
	call	do_dumps
	jmp	17b
18:	call	take_key
	pop	%ds
	iret

// Writes the screen files the script asks for now, and raises the
// Ctrl+Break interrupt where it says so. Needs DS = CS.
do_dumps:
	push	%si
	push	%dx
1:	movw	record, %si
	cmpb	$'S', (%si)
	jne	5f
	// The busy moment has passed: skip the picture.
	incw	%si
6:	lodsb
	testb	%al, %al
	jnz	6b
	movw	%si, record
	jmp	1b
5:	cmpb	$'C', (%si)
	jne	4f
	incw	record
	pusha
	int	$0x23
	popa
	jmp	1b
4:	cmpb	$'D', (%si)
	jne	3f
	incw	%si
	movw	%si, %dx
2:	lodsb
	testb	%al, %al
	jnz	2b
	movw	%si, record
	call	dump
	jmp	1b
3:	pop	%dx
	pop	%si
	ret

int28:
	push	%ds
	push	%cs
	pop	%ds
	movb	$1, settled
	call	do_dumps
	pop	%ds
	ljmp	*%cs:old28

	.data
script_name:	.asciz	"KEYS.BIN"
before_name:	.asciz	"BEFORE.SCR"
after_name:	.asciz	"AFTER.SCR"
result_name:	.asciz	"RESULT.BIN"
exec_block:	.word	0
exec_tail:	.word	0, 0
exec_fcb1:	.word	0x5C, 0
exec_fcb2:	.word	0x6C, 0
old16:		.word	0, 0
old28:		.word	0, 0
saved_sp:	.word	0
served_tick:	.word	0
tail_ptr:	.word	0
record:		.word	0
settled:	.byte	0
result:		.byte	0xFF
		.word	0
cursor:		.word	0, 0

	.bss
	.balign	16
script:	.space	16384
	.set	script_size, 16384
	.space	1024
stack_top:

	.section .note.GNU-stack, "", @progbits
