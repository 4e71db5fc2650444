// The interrupt hooks of the resident copy and the switch into the
// program and back.
//
// The hooks run in whatever program is in the foreground, with only CS
// known, so everything they share lives here in the code segment and is
// reached through CS: the previous handlers, the hot key, the pending
// request, the count of BIOS calls in progress and the two marks. The
// C++ side fills the state in before it hooks anything (tl_hook_state,
// laid out as HookState in dos_resident.cpp).
	.code16

	.section .text.tl_hooks, "ax"
	.globl tl_hook_state
tl_hook_state:
// The previous handler of each hooked interrupt, offset then segment, in
// the order 08h 10h 13h 14h 16h 17h 21h 25h 26h 28h 09h.
old08:	.word	0, 0
old10:	.word	0, 0
old13:	.word	0, 0
old14:	.word	0, 0
old16:	.word	0, 0
old17:	.word	0, 0
old21:	.word	0, 0
old25:	.word	0, 0
old26:	.word	0, 0
old28:	.word	0, 0
old09:	.word	0, 0
hot_scan:	.byte	0	// 44
hot_mask:	.byte	0	// 45
request:	.word	0	// 46: ticks left for a pending pop-up
bios_busy:	.word	0	// 48
timer_mark:	.byte	0	// 50
popped_mark:	.byte	0	// 51
resident:	.byte	0	// 52
removed:	.byte	0	// 53: the hooks are unhooked
indos:		.word	0, 0	// 54: far address of the DOS busy flag
critical:	.word	0, 0	// 58: far address of the critical-error flag
stack_top:	.long	0	// 62: where the program's stack starts in a pop-up
saved_esp:	.long	0	// 66: the interrupted program's stack
saved_ss:	.word	0	// 70
release_count:	.word	0	// 72: blocks to give back to DOS after the pop-down
release_list:	.word	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0	// 74
scratch:	.word	0	// 106

// A hook that counts a BIOS call as busy around the previous handler and
// gives the caller the handler's result flags with its own interrupt,
// trap and direction flags.
.macro COUNTED name, old
	.globl \name
\name:
	incw	%cs:bios_busy
	pushf
	lcall	*%cs:\old
	pushf				// the result flags
	decw	%cs:bios_busy
	pushw	%bp
	movw	%sp, %bp
	pushw	%ax
	movw	2(%bp), %ax
	andw	$0x08D5, %ax		// OF SF ZF AF PF CF
	andw	$0xF72A, 8(%bp)
	orw	%ax, 8(%bp)
	popw	%ax
	popw	%bp
	addw	$2, %sp
	iret
.endm

	COUNTED tl_hook_10, old10
	COUNTED tl_hook_13, old13
	COUNTED tl_hook_14, old14
	COUNTED tl_hook_17, old17
	COUNTED tl_hook_16_other, old16

// Absolute disk read and write return with a far return and leave the
// flags on the caller's stack; so does the hook.
.macro ABSOLUTE name, old
	.globl \name
\name:
	incw	%cs:bios_busy
	pushf
	lcall	*%cs:\old
	popw	%cs:scratch		// the flags word the handler left
	pushf
	decw	%cs:bios_busy
	popf
	lret
.endm

	ABSOLUTE tl_hook_25, old25
	ABSOLUTE tl_hook_26, old26

// DOS calls go on unchanged.
	.globl tl_hook_21
tl_hook_21:
	ljmp	*%cs:old21

// Keyboard services: a wait for a key (functions 00h and 10h) becomes a
// loop of "is a key ready" questions, busy only while each is asked, so
// that a pop-up can come up while a program waits at the BIOS.
	.globl tl_hook_16
tl_hook_16:
	cmpb	$0x00, %ah
	je	1f
	cmpb	$0x10, %ah
	jne	tl_hook_16_other
1:	pushw	%ax
2:	sti
	popw	%ax
	pushw	%ax
	incb	%ah			// 01h or 11h
	incw	%cs:bios_busy
	pushf
	lcall	*%cs:old16
	pushf
	decw	%cs:bios_busy
	popf
	jnz	3f
	cmpb	$0, %cs:removed
	je	2b			// no key yet
	// The copy removed itself while this program waited here: the
	// waiting goes on at the BIOS.
	popw	%ax
	ljmp	*%cs:old16
3:	popw	%ax
	jmp	tl_hook_16_other

// The keyboard interrupt: the hot key, with exactly its shift keys held,
// is taken here and goes no further.
	.globl tl_hook_09
tl_hook_09:
	pushw	%ax
	inb	$0x60, %al
	cmpb	%cs:hot_scan, %al
	jne	9f
	movb	$0x02, %ah		// the shift state
	pushf
	lcall	*%cs:old16
	andb	$0x0F, %al
	cmpb	%cs:hot_mask, %al
	jne	9f
	inb	$0x61, %al		// acknowledge the key to the keyboard
	movb	%al, %ah
	orb	$0x80, %al
	outb	%al, $0x61
	movb	%ah, %al
	outb	%al, $0x61
	movb	$0x20, %al		// end of interrupt
	outb	%al, $0x20
	movw	$18, %cs:request
	popw	%ax
	iret
9:	popw	%ax
	ljmp	*%cs:old09

// ZF clear when DOS is in a critical error or (with the second entry)
// busy; keeps every register.
dos_flag_set:
	pushw	%ds
	pushw	%bx
	ldsw	%cs:critical, %bx
	cmpb	$0, (%bx)
	jne	1f
	ldsw	%cs:indos, %bx
	cmpb	$0, (%bx)
1:	popw	%bx
	popw	%ds
	ret

// The timer: a pending pop-up starts at the first tick at which neither
// DOS nor the BIOS is busy; the request lapses after 18 busy ticks.
	.globl tl_hook_08
tl_hook_08:
	cmpb	$0, %cs:timer_mark
	jne	9f
	cmpw	$0, %cs:request
	je	9f
	cmpb	$0, %cs:popped_mark
	je	1f
	movw	$0, %cs:request		// an idle-path pop-up runs
	jmp	9f
1:	cmpw	$0, %cs:bios_busy
	jne	8f
	call	dos_flag_set
	jne	8f
	// The marks first: a tick that comes while the previous handler
	// runs with interrupts enabled goes straight on.
	movb	$1, %cs:timer_mark
	movb	$1, %cs:popped_mark
	movw	$0, %cs:request
	pushf				// this tick goes on first
	lcall	*%cs:old08
	call	run_popup
	iret
8:	decw	%cs:request
9:	ljmp	*%cs:old08

// The DOS idle call: DOS waits for console input and may be called.
	.globl tl_hook_28
tl_hook_28:
	cmpw	$0, %cs:request
	je	9f
	cmpb	$0, %cs:popped_mark
	jne	9f
	pushw	%ds
	pushw	%bx
	ldsw	%cs:critical, %bx
	cmpb	$0, (%bx)
	popw	%bx
	popw	%ds
	jne	9f
	movw	$0, %cs:request
	movb	$1, %cs:popped_mark
	pushf
	lcall	*%cs:old28
	call	run_popup
	iret
9:	ljmp	*%cs:old28

// Runs one pop-up: every register saved on the interrupted program's
// stack, then the program's own stack (SS = DS = ES = the data segment,
// the whole of ESP loaded, the direction flag clear) and its C++ side.
// Clears both marks when done. Before the copy has gone resident it does
// nothing.
run_popup:
	cmpb	$0, %cs:resident
	jne	1f
	movb	$0, %cs:timer_mark
	movb	$0, %cs:popped_mark
	ret
1:	pushal
	pushw	%ds
	pushw	%es
	pushw	%fs
	pushw	%gs
	cli
	movl	%esp, %cs:saved_esp
	movw	%ss, %cs:saved_ss
	movw	%cs:tl_data_segment, %ax
	movw	%ax, %ss
	movl	%cs:stack_top, %esp
	movw	%ax, %ds
	movw	%ax, %es
	sti
	cld
	calll	tl_popup_run
popup_back:
	calll	tl_popup_finish
	cli
	movw	%cs:saved_ss, %ss
	movl	%cs:saved_esp, %esp
	sti
	movb	$0, %cs:timer_mark
	movb	$0, %cs:popped_mark
	// A copy that removed itself gives its memory back now, as the last
	// thing before it returns into the interrupted program.
	movw	%cs:release_count, %cx
	movw	$release_list, %si
	jcxz	3f
	movw	$0, %cs:release_count
2:	movw	%cs:(%si), %es
	movb	$0x49, %ah
	int	$0x21
	addw	$2, %si
	loop	2b
3:	popw	%gs
	popw	%fs
	popw	%es
	popw	%ds
	popal
	ret

// Leaves a pop-up that cannot go on: the program's stack starts afresh
// and the pop-up ends as if the program had popped down.
	.globl tl_popup_abort
tl_popup_abort:
	cli
	movw	%cs:tl_data_segment, %ax
	movw	%ax, %ss
	movl	%cs:stack_top, %esp
	movw	%ax, %ds
	movw	%ax, %es
	sti
	cld
	jmp	popup_back

// Ctrl+Break at the BIOS during a pop-up: nothing.
	.globl tl_int1b_entry
tl_int1b_entry:
	iret

	.section .note.GNU-stack, "", @progbits
