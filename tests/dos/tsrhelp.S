// TSRHELP.COM: small programs for the pop-up tests, chosen by the first
// letter of the command tail.
//   S  stays resident and takes pictures: each press of F12 (taken, not
//      passed on) writes the text screen to S1.SCR, S2.SCR, ... at the
//      next idle call (interrupt 28h), or four timer ticks later when
//      none comes. A picture is the 4,000 bytes of the screen, the cursor
//      position and shape, then the BIOS tick count (4 bytes), the video
//      mode, the active page and the shift state (a byte each). The
//      screen and the cursor are those of the display page shown.
//   W  fills the screen with a pattern, puts the cursor at row 10 column
//      20 with its own shape and waits for keys at the BIOS (function
//      00h), showing the last key word at row 25, columns 77 to 80; q
//      ends it.
//   G  the same in CGA graphics mode 4 (320 x 200), without the pattern.
//   P  the same as W in text mode 3 on display page 1, which it shows.
//   I  the same, but waits as a program that lets others run while it
//      waits: the DOS idle call, then "is a key ready".
//   B  busy in DOS: waits for one key, then holds the DOS busy flag set
//      for as many ticks as the two digits after B say, calling DOS all
//      along; shows "gap NNNN" (the longest wait between two of its
//      calls, in ticks, hex) and, 20 ticks after the busy time, "DONE";
//      then as W.
//   M  writes the DOS memory-block chain to standard output, one block a
//      line: its segment, owner and size in paragraphs (hex); then
//      "free" and the paragraphs of all free blocks and its own together.
//   H  hooks the keyboard interrupt (passing every key on) and stays
//      resident, as another resident program would.
	.code16
	.text
	.globl _start
_start:
	movw	$0x81, %si
1:	lodsb
	cmpb	$' ', %al
	je	1b
	cmpb	$'S', %al
	je	snap_install
	cmpb	$'H', %al
	je	hook_install
	cmpb	$'B', %al
	je	busy
	cmpb	$'M', %al
	je	chain
	cmpb	$'G', %al
	je	graphics
	cmpb	$'P', %al
	je	page_one
	cmpb	$'I', %al
	jne	2f
	movb	$1, idle_wait
2:	jmp	wait_keys

// --- W, G, P and I.
graphics:
	movw	$0x0004, %ax
	int	$0x10
	jmp	1f
page_one:
	movw	$0x0003, %ax		// 80x25 text, whatever was before
	int	$0x10
	movw	$0x0501, %ax
	int	$0x10
	movw	$0xB900, screen_seg	// page 1 of 4,096 bytes
	movb	$1, screen_page
wait_keys:
	call	pattern
1:	call	get_key
	cmpb	$'q', %al
	je	3f
	movw	%ax, %dx
	movw	$24*160+76*2, %di
	call	show_hex
	jmp	1b
3:	movw	$0x4C00, %ax
	int	$0x21

// The next key: at the BIOS, or with idle calls while none is ready.
get_key:
	cmpb	$0, idle_wait
	je	2f
1:	int	$0x28
	movb	$0x01, %ah
	int	$0x16
	jz	1b
2:	movb	$0x00, %ah
	int	$0x16
	ret

// A screen of letters in every colour and a cursor of its own.
pattern:
	movw	screen_seg, %ax
	movw	%ax, %es
	xorw	%di, %di
	xorw	%cx, %cx
1:	movw	%cx, %ax
	xorw	%dx, %dx
	movw	$26, %bx
	divw	%bx
	movb	%dl, %al
	addb	$'A', %al
	movb	%cl, %ah
	andb	$0x7F, %ah
	orb	$0x01, %ah
	stosw
	incw	%cx
	cmpw	$2000, %cx
	jb	1b
	push	%cs
	pop	%es
	movw	$0x0200, %ax
	movb	screen_page, %bh
	movb	$0, %bl
	movw	$0x0913, %dx
	int	$0x10
	movw	$0x0100, %ax
	movw	$0x0407, %cx
	int	$0x10
	ret

// Writes DX as four hex digits at DI on the helper's page.
show_hex:
	pushw	%es
	movw	screen_seg, %ax
	movw	%ax, %es
	movw	$4, %cx
1:	rolw	$4, %dx
	movb	%dl, %al
	andb	$0x0F, %al
	addb	$'0', %al
	cmpb	$'9', %al
	jbe	2f
	addb	$7, %al
2:	movb	$0x1F, %ah
	stosw
	loop	1b
	popw	%es
	ret

// Writes the NUL-terminated text at DS:SI to DI on the helper's page.
show_text:
	pushw	%es
	movw	screen_seg, %ax
	movw	%ax, %es
	movb	$0x1F, %ah
1:	lodsb
	testb	%al, %al
	jz	2f
	stosw
	jmp	1b
2:	popw	%es
	ret

ticks:	// AX: the low word of the BIOS tick count
	pushw	%es
	movw	$0x40, %ax
	movw	%ax, %es
	movw	%es:0x6C, %ax
	popw	%es
	ret

// --- B.
busy:
	lodsb
	subb	$'0', %al
	movb	$10, %ah
	mulb	%ah
	movb	%al, %bl
	lodsb
	subb	$'0', %al
	addb	%bl, %al
	xorb	%ah, %ah
	movw	%ax, busy_ticks
	call	pattern
	movw	$busy_text, %si
	xorw	%di, %di
	call	show_text
	movb	$0x00, %ah
	int	$0x16
	movb	$0x34, %ah
	int	$0x21
	movw	%bx, indos
	movw	%es, indos+2
	push	%cs
	pop	%es
	call	ticks
	movw	%ax, start_tick
	movw	%ax, last_tick
	lesw	indos, %bx
	incb	%es:(%bx)
1:	movb	$0x2C, %ah		// a DOS call, as a long operation makes
	int	$0x21
	call	ticks
	movw	%ax, %dx
	subw	last_tick, %dx
	movw	%ax, last_tick
	cmpw	max_gap, %dx
	jbe	2f
	movw	%dx, max_gap
2:	subw	start_tick, %ax
	cmpw	busy_ticks, %ax
	jb	1b
	lesw	indos, %bx
	decb	%es:(%bx)
	push	%cs
	pop	%es
	movw	$gap_text, %si
	movw	$160, %di
	call	show_text
	movw	max_gap, %dx
	call	show_hex
	// Twenty ticks of nothing, in which a pending pop-up may come.
	call	ticks
	movw	%ax, start_tick
3:	call	ticks
	subw	start_tick, %ax
	cmpw	$20, %ax
	jb	3b
	movw	$done_text, %si
	movw	$320, %di
	call	show_text
	jmp	1f
1:	call	get_key
	cmpb	$'q', %al
	jne	1b
	movw	$0x4C00, %ax
	int	$0x21

// --- M.
chain:
	movb	$0x51, %ah		// this program: its memory counts as free
	int	$0x21
	movw	%bx, %di
	movb	$0x52, %ah
	int	$0x21
	movw	%es:-2(%bx), %bx	// the first block
	xorw	%bp, %bp		// free paragraphs
1:	movw	%bx, %es
	movw	%bx, %dx
	call	print_hex
	movw	%es:1, %dx
	testw	%dx, %dx
	jz	4f
	cmpw	%di, %dx
	jne	2f
4:	addw	%es:3, %bp
2:	call	print_hex
	movw	%es:3, %dx
	call	print_hex
	call	print_newline
	cmpb	$'Z', %es:0
	je	3f
	addw	%es:3, %bx
	incw	%bx
	jmp	1b
3:	movw	$free_text, %si
	call	print_text
	movw	%bp, %dx
	call	print_hex
	call	print_newline
	movw	$0x4C00, %ax
	int	$0x21

// Prints DX as four hex digits and a blank; keeps BX, BP and ES.
print_hex:
	movw	$4, %cx
1:	rolw	$4, %dx
	movb	%dl, %al
	andb	$0x0F, %al
	addb	$'0', %al
	cmpb	$'9', %al
	jbe	2f
	addb	$7, %al
2:	pushw	%dx
	movb	%al, %dl
	movb	$0x02, %ah
	int	$0x21
	popw	%dx
	loop	1b
	movb	$' ', %dl
	movb	$0x02, %ah
	int	$0x21
	ret

print_newline:
	movb	$13, %dl
	movb	$0x02, %ah
	int	$0x21
	movb	$10, %dl
	movb	$0x02, %ah
	int	$0x21
	ret

print_text:
	lodsb
	testb	%al, %al
	jz	1f
	movb	%al, %dl
	movb	$0x02, %ah
	int	$0x21
	jmp	print_text
1:	ret

// --- H.
hook_install:
	movw	$0x3509, %ax
	int	$0x21
	movw	%bx, other09
	movw	%es, other09+2
	movw	$0x2509, %ax
	movw	$other_hook, %dx
	int	$0x21
	movw	$resident_end, %dx
	addw	$15, %dx
	shrw	$4, %dx
	movw	$0x3100, %ax
	int	$0x21
other_hook:
	ljmp	*%cs:other09

// --- S.
snap_install:
	movw	$0x3509, %ax
	int	$0x21
	movw	%bx, old09
	movw	%es, old09+2
	movw	$0x3508, %ax
	int	$0x21
	movw	%bx, old08
	movw	%es, old08+2
	movw	$0x3528, %ax
	int	$0x21
	movw	%bx, old28
	movw	%es, old28+2
	movb	$0x34, %ah
	int	$0x21
	movw	%bx, indos
	movw	%es, indos+2
	push	%cs
	pop	%es
	movw	$0x2509, %ax
	movw	$snap09, %dx
	int	$0x21
	movw	$0x2508, %ax
	movw	$snap08, %dx
	int	$0x21
	movw	$0x2528, %ax
	movw	$snap28, %dx
	int	$0x21
	movw	$resident_end, %dx
	addw	$15, %dx
	shrw	$4, %dx
	movw	$0x3100, %ax
	int	$0x21

snap09:
	pushw	%ax
	inb	$0x60, %al
	andb	$0x7F, %al
	cmpb	$0x58, %al		// F12, pressed or let go
	jne	9f
	inb	$0x60, %al
	testb	$0x80, %al
	jnz	1f
	movb	$1, %cs:wanted
	movb	$4, %cs:countdown
1:	inb	$0x61, %al
	movb	%al, %ah
	orb	$0x80, %al
	outb	%al, $0x61
	movb	%ah, %al
	outb	%al, $0x61
	movb	$0x20, %al
	outb	%al, $0x20
	popw	%ax
	iret
9:	popw	%ax
	ljmp	*%cs:old09

snap28:
	pushf
	lcall	*%cs:old28
	cmpb	$0, %cs:wanted
	je	1f
	call	take_picture
1:	iret

snap08:
	pushf
	lcall	*%cs:old08
	cmpb	$0, %cs:wanted
	je	1f
	decb	%cs:countdown
	jnz	1f
	movb	$1, %cs:countdown
	pushw	%ds
	pushw	%bx
	ldsw	%cs:indos, %bx
	cmpb	$0, (%bx)
	popw	%bx
	popw	%ds
	jne	1f
	call	take_picture
1:	iret

// Writes the picture, with this program's PSP current so that the file
// is its own. Keeps every register.
take_picture:
	cmpb	$0, %cs:working
	jne	9f
	movb	$1, %cs:working
	movb	$0, %cs:wanted
	sti
	pusha
	pushw	%ds
	pushw	%es
	push	%cs
	pop	%ds
	push	%cs
	pop	%es
	movb	$0x51, %ah
	int	$0x21
	movw	%bx, other_psp
	movb	$0x50, %ah
	movw	%cs, %bx
	int	$0x21
	// The screen's segment and the extra bytes from the BIOS data area.
	pushw	%ds
	movw	$0x40, %ax
	movw	%ax, %ds
	cmpb	$0xB4, 0x63
	popw	%ds
	movw	$0xB800, video
	jne	1f
	movw	$0xB000, video
	// The page shown: its cells from page x the page's length on, and
	// its cursor.
1:	pushw	%ds
	movw	$0x40, %ax
	movw	%ax, %ds
	xorb	%ah, %ah
	movb	0x62, %al
	movw	%ax, %si
	mulw	0x4C
	shrw	$4, %ax
	addw	%ax, %cs:video
	shlw	$1, %si
	movw	0x50(%si), %ax
	movw	%ax, %cs:extra
	movw	0x60, %ax
	movw	%ax, %cs:extra+2
	movw	0x6C, %ax
	movw	%ax, %cs:extra+4
	movw	0x6E, %ax
	movw	%ax, %cs:extra+6
	movb	0x49, %al
	movb	%al, %cs:extra+8
	movb	0x62, %al
	movb	%al, %cs:extra+9
	movb	0x17, %al
	movb	%al, %cs:extra+10
	popw	%ds
	movw	$tmp_name, %dx
	xorw	%cx, %cx
	movw	$0x3C00, %ax
	int	$0x21
	jc	8f
	movw	%ax, %bx
	pushw	%ds
	movw	video, %ax
	movw	%ax, %ds
	xorw	%dx, %dx
	movw	$4000, %cx
	movb	$0x40, %ah
	int	$0x21
	popw	%ds
	movw	$extra, %dx
	movw	$11, %cx
	movb	$0x40, %ah
	int	$0x21
	movb	$0x3E, %ah
	int	$0x21
	// S<n>.SCR, n counting from 1.
	incw	count
	movw	count, %ax
	movw	$name_digits, %di
	movw	$10, %bx
	xorw	%cx, %cx
2:	xorw	%dx, %dx
	divw	%bx
	pushw	%dx
	incw	%cx
	testw	%ax, %ax
	jnz	2b
3:	popw	%ax
	addb	$'0', %al
	stosb
	loop	3b
	movw	$scr_ext, %si
4:	lodsb
	stosb
	testb	%al, %al
	jnz	4b
	movw	$tmp_name, %dx
	movw	$final_name, %di
	movb	$0x56, %ah
	int	$0x21
8:	movb	$0x50, %ah
	movw	other_psp, %bx
	int	$0x21
	popw	%es
	popw	%ds
	popa
	cli
	movb	$0, %cs:working
9:	ret

	.data
idle_wait:	.byte	0
busy_ticks:	.word	0
start_tick:	.word	0
last_tick:	.word	0
max_gap:	.word	0
busy_text:	.asciz	"BUSY"
gap_text:	.asciz	"gap "
done_text:	.asciz	"DONE"
free_text:	.asciz	"free "
other09:	.word	0, 0
old09:		.word	0, 0
old08:		.word	0, 0
old28:		.word	0, 0
indos:		.word	0, 0
wanted:		.byte	0
countdown:	.byte	0
working:	.byte	0
other_psp:	.word	0
video:		.word	0xB800
screen_seg:	.word	0xB800
screen_page:	.byte	0
count:		.word	0
extra:		.space	11
tmp_name:	.asciz	"SNAP.TMP"
scr_ext:	.asciz	".SCR"
final_name:	.ascii	"S"
name_digits:	.space	12
		.space	256		// stack room for a program that has none
resident_end:

	.section .note.GNU-stack, "", @progbits
