# Target routines of the programmer's algorithm files for the simulated MPC55xx boards (Book E).
# They run in the RAM window at 0x00300000 (TLB entry 1); the flash module is seen at 0x30000000
# (TLB entry 0) and its controller at 0xC3F88000 (TLB entry 2). Every routine sets r0 to a failure
# value first, keeps r2 and r3, and ends in tw 31,0,0, which stops the core in debug mode.
# r0 on return: 0 done; 1 bad parameters; 2 the controller reported a failure (PEG clear);
# 3 read-back differs; 4 a block stayed locked; 5 DONE never came; -1 stopped by an exception.
# After a failure r4 is just past the failing unit (a byte, or a half-word for entries 6, 8, 11).
# MODULE_SIZE, DEVICE_5516 on the dual-core device and CMF_DRIVER for the block-driver variant are given
# on the assembler's command line.

        .set    BUFFER, 0x00308000
        .set    BUFFER_SIZE, 0x4000
        .set    STACK_TOP, 0x0030FFF0
        .set    MODULE_BASE, 0x30000000
        .set    CTL, 0xC3F88000

# Controller registers and MCR bits.
        .set    MCR, 0x00
        .set    LMLR, 0x04
        .set    HLR, 0x08
        .set    SLMLR, 0x0C
        .set    LMSR, 0x10
        .set    HSR, 0x14
        .set    EHV, 0x0001
        .set    ERS, 0x0004
        .set    PGM, 0x0010
        .set    PEG, 0x0200
        .set    DONE, 0x0400

# Exceptions vector here (IVPR = 0x00300000, every IVOR 0): a failing stop, r0 untouched.
        .section .trap, "ax"
        tw      31, 0, 0

# The function table the host reads after the download.
        .section .table, "a"
        .long   STACK_TOP               # 0 initial stack pointer
        .long   BUFFER                  # 1 RAM buffer for program data
        .long   BUFFER_SIZE             # 2 its size
        .long   MODULE_BASE             # 3 module start as the routines see it
        .long   MODULE_SIZE             # 4 module size
        .long   blank_bytes             # 5 blank check, bytes
        .long   blank_halves            # 6 blank check, 16-bit units
        .long   erase_bytes             # 7 erase the blocks of a byte range
        .long   erase_halves            # 8 erase the blocks of a half-word range
        .long   erase_module            # 9 erase every block
        .ifdef  CMF_DRIVER
        .long   0                       # 10 -
        .long   cmf_program             # 11 the block driver
        .else
        .long   program_bytes           # 10 program bytes
        .long   program_halves          # 11 program half-words
        .endif
        .long   0, 0                    # 12, 13
        .long   init_module             # 14 initialisation
        .long   0, 0, 0                 # 15-17 no read hooks
        .long   user_store              # 18 user command 19

        .text
# r4 address, r5 length: r0 = 0 when every byte reads 0xFF.
blank_bytes:
        li      r0, -1
        cmpwi   r5, 0
        beq     1f
2:      lbz     r6, 0(r4)
        addi    r4, r4, 1
        cmplwi  r6, 0xFF
        bne     3f
        addic.  r5, r5, -1
        bne     2b
1:      li      r0, 0
3:      tw      31, 0, 0

# r4 address (even), r5 length (even): r0 = 0 when every half-word reads 0xFFFF.
blank_halves:
        li      r0, -1
        cmpwi   r5, 0
        beq     1f
        li      r7, -1
        rlwinm  r7, r7, 0, 16, 31
2:      lhz     r6, 0(r4)
        addi    r4, r4, 2
        cmplw   r6, r7
        bne     3f
        addic.  r5, r5, -2
        bgt     2b
1:      li      r0, 0
3:      tw      31, 0, 0

# Nothing to set up on these boards: each routine unlocks what it touches.
init_module:
        li      r0, 0
        tw      31, 0, 0

# User command: r0 = the parameter, stored as the first word of the RAM buffer (r6).
user_store:
        stw     r0, 0(r6)
        li      r0, 0
        tw      31, 0, 0

# ---- Erase: r4 start, r5 length. Every block the range touches is erased (the array erases nothing
# smaller), then those blocks are checked blank. r12 is the unit r4 reports a failure in.
erase_bytes:
        li      r0, -1
        li      r12, 1
        b       erase_common
erase_halves:
        li      r0, -1
        li      r12, 2
        or      r19, r4, r5
        andi.   r19, r19, 1
        bne     fail_param
        b       erase_common
erase_module:
        li      r0, -1
        li      r12, 1
erase_common:
        cmpwi   r5, 0
        beq     done_ok
        bl      range_check
        bl      blocks_touched
        bl      unlock
        li      r19, ERS
        stw     r19, MCR(r14)
        stw     r9, LMSR(r14)
        stw     r10, HSR(r14)
        add     r20, r22, r15
        stw     r19, 0(r20)             # the interlock write: any data, inside the array
        li      r19, ERS | EHV
        stw     r19, MCR(r14)
        bl      wait_done
        li      r19, ERS
        stw     r19, MCR(r14)
        li      r19, 0
        stw     r19, MCR(r14)
        stw     r19, LMSR(r14)
        stw     r19, HSR(r14)
        add     r21, r22, r16           # end of the erased blocks
        andi.   r19, r17, DONE
        beq     fail_timeout
        add     r7, r22, r15
        bl      check_erased
        andi.   r19, r17, PEG
        beq     fail_peg
done_ok:
        li      r0, 0
        tw      31, 0, 0

# ---- Program: r4 start, r5 byte count, r6 buffer. One 32-byte page per operation; words that
# would program nothing (0xFFFFFFFF) are not written, so an untouched doubleword stays erased.
program_bytes:
        li      r0, -1
        li      r12, 1
        b       program_common
program_halves:
        li      r0, -1
        li      r12, 2
        or      r19, r4, r5
        andi.   r19, r19, 1
        bne     fail_param
program_common:
        cmpwi   r5, 0
        beq     done_ok
        bl      program_span
        b       done_ok

# Programs r5 bytes (not 0) from r6 at r4 and reads them back; returns only when all is well.
program_span:
        mflr    r25
        bl      range_check
        bl      blocks_touched
        bl      unlock
        mr      r7, r4                  # next address to program
        add     r21, r4, r5             # end (exclusive)
page_loop:
        cmplw   r7, r21
        bge     program_done
        rlwinm  r15, r7, 0, 0, 26       # this page
        addi    r16, r15, 32            # and the next
        li      r19, PGM
        stw     r19, MCR(r14)
        li      r23, 0                  # words written into the page
        mr      r20, r15
word_loop:
        cmplw   r20, r4                 # a word wholly inside the range comes from the buffer at once
        blt     1f
        addi    r19, r20, 4
        cmplw   r19, r21
        bgt     1f
        subf    r19, r4, r20
        lwzx    r9, r6, r19
        b       3f
1:      li      r9, 0                   # a word at an end of the range: bytes outside read 0xFF
        li      r10, 4
        mtctr   r10
        mr      r18, r20
2:      slwi    r9, r9, 8
        ori     r9, r9, 0xFF
        cmplw   r18, r4
        blt     4f
        cmplw   r18, r21
        bge     4f
        subf    r19, r4, r18
        lbzx    r19, r6, r19
        rlwinm  r9, r9, 0, 0, 23
        or      r9, r9, r19
4:      addi    r18, r18, 1
        bdnz    2b
3:      cmpwi   r9, -1
        beq     5f
        stw     r9, 0(r20)              # the first of these is the interlock write
        li      r23, 1
5:      addi    r20, r20, 4
        cmplw   r20, r16
        blt     word_loop
        cmpwi   r23, 0
        beq     6f
        li      r19, PGM | EHV
        stw     r19, MCR(r14)
        bl      wait_done
        li      r19, PGM
        stw     r19, MCR(r14)
6:      li      r19, 0
        stw     r19, MCR(r14)
        cmpwi   r23, 0
        beq     7f
        andi.   r19, r17, DONE
        beq     page_timeout
        andi.   r19, r17, PEG
        beq     page_failed
7:      mr      r7, r16
        b       page_loop
program_done:
        mr      r7, r4
        bl      check_programmed
        mtlr    r25
        blr
# A page failed: what reads back wrong up to its end is reported first.
page_failed:
        cmplw   r16, r21
        bge     1f
        mr      r21, r16
1:      mr      r7, r4
        bl      check_programmed
        b       fail_peg
page_timeout:
        cmplw   r16, r21
        bge     fail_timeout
        mr      r21, r16
        b       fail_timeout

        .ifdef  CMF_DRIVER
# ---- Block driver (USE_CMF_DRIVER=0F/08/11/270F/00008000/: 16 pages of 128 KB, 256-byte blocks):
# r5 offset of the first block index, r6 buffer, r7 page mask (bit 31 = page 0), r8 block indices.
# The buffer holds, per block index, the block of every page in the mask, pages in ascending order.
        .set    CMF_BLOCK, 256
        .set    CMF_PAGE_SHIFT, 17
cmf_program:
        li      r0, -1
        li      r12, 2
        lis     r30, MODULE_BASE@ha
        addi    r30, r30, MODULE_BASE@l
        mr      r26, r5                 # offset of this block index
        mr      r27, r7
        mr      r28, r8
        mr      r29, r6                 # next block in the buffer
1:      cmpwi   r28, 0
        beq     done_ok
        li      r31, 0                  # page
2:      cmpwi   r31, 16
        bge     4f
        lis     r19, 0x8000
        srw     r19, r19, r31
        and.    r19, r19, r27
        beq     3f
        slwi    r4, r31, CMF_PAGE_SHIFT
        add     r4, r4, r26
        add     r4, r4, r30
        li      r5, CMF_BLOCK
        mr      r6, r29
        bl      program_span
        addi    r29, r29, CMF_BLOCK
3:      addi    r31, r31, 1
        b       2b
4:      addi    r26, r26, CMF_BLOCK
        addi    r28, r28, -1
        b       1b
        .endif

# ---- Endings. r21 is the end of what the operation covered.
fail_param:
        li      r0, 1
        tw      31, 0, 0
fail_peg:
        mr      r4, r21
        li      r0, 2
        tw      31, 0, 0
fail_locked:
        li      r0, 4
        tw      31, 0, 0
fail_timeout:
        mr      r4, r21
        li      r0, 5
        tw      31, 0, 0
# r7 is the first byte that reads wrong: r4 goes just past its unit.
mismatch:
        addi    r4, r7, 1
        cmpwi   r12, 2
        bne     1f
        rlwinm  r4, r7, 0, 0, 30
        addi    r4, r4, 2
1:      li      r0, 3
        tw      31, 0, 0

# ---- Helpers (leaf routines; a failure ends the routine from inside them).

# r4 start, r5 length -> r22 module base, r8 start offset, r11 end offset; outside the module: fail.
range_check:
        lis     r22, MODULE_BASE@ha
        addi    r22, r22, MODULE_BASE@l
        cmplw   r4, r22
        blt     fail_param
        subf    r8, r22, r4
        lis     r19, MODULE_SIZE@ha
        addi    r19, r19, MODULE_SIZE@l
        cmplw   r8, r19
        bge     fail_param
        subf    r20, r8, r19
        cmplw   r5, r20
        bgt     fail_param
        add     r11, r8, r5
        blr

# Blocks meeting offsets r8..r11 -> r9 low/mid select bits, r10 high select bits, r15 first block's
# offset, r16 the end of the last one.
blocks_touched:
        li      r9, 0
        li      r10, 0
        li      r15, -1
        li      r16, 0
        lis     r7, block_table@ha
        addi    r7, r7, block_table@l
1:      lwz     r19, 4(r7)
        cmpwi   r19, 0
        beqlr
        lwz     r20, 0(r7)
        add     r21, r20, r19
        cmplw   r20, r11
        bge     2f
        cmplw   r21, r8
        ble     2f
        lwz     r19, 8(r7)
        or      r9, r9, r19
        lwz     r19, 12(r7)
        or      r10, r10, r19
        cmplw   r20, r15
        bge     3f
        mr      r15, r20
3:      cmplw   r21, r16
        ble     2f
        mr      r16, r21
2:      addi    r7, r7, 16
        b       1b

# Unlocks the blocks in r9/r10 in LMLR, SLMLR and HLR (each enabled by its password first) and
# checks they took; r14 = the controller. Other blocks keep their locks.
unlock:
        lis     r14, CTL@ha
        addi    r14, r14, CTL@l
        lwz     r19, LMLR(r14)
        andis.  r20, r19, 0x8000
        bne     1f
        lis     r20, 0xA1A1
        ori     r20, r20, 0x1111
        stw     r20, LMLR(r14)
        lwz     r19, LMLR(r14)
1:      andc    r19, r19, r9
        stw     r19, LMLR(r14)
        lwz     r19, SLMLR(r14)
        andis.  r20, r19, 0x8000
        bne     2f
        lis     r20, 0xC3C3
        ori     r20, r20, 0x3333
        stw     r20, SLMLR(r14)
        lwz     r19, SLMLR(r14)
2:      andc    r19, r19, r9
        stw     r19, SLMLR(r14)
        lwz     r19, HLR(r14)
        andis.  r20, r19, 0x8000
        bne     3f
        lis     r20, 0xB2B2
        ori     r20, r20, 0x2222
        stw     r20, HLR(r14)
        lwz     r19, HLR(r14)
3:      andc    r19, r19, r10
        stw     r19, HLR(r14)
        lwz     r19, LMLR(r14)
        lwz     r20, SLMLR(r14)
        or      r19, r19, r20
        and.    r19, r19, r9
        bne     fail_locked
        lwz     r19, HLR(r14)
        and.    r19, r19, r10
        bne     fail_locked
        blr

# Polls MCR.DONE -> r17 = MCR, or 0 when it does not come within about a second (r3, the loop
# factor, scales the count). Uses CTR.
wait_done:
        clrlwi  r18, r3, 18
        addi    r18, r18, 100
        slwi    r18, r18, 16
        mtctr   r18
1:      lwz     r17, MCR(r14)
        andi.   r19, r17, DONE
        bnelr
        bdnz    1b
        li      r17, 0
        blr

# Bytes r7..r21 (word aligned) must read 0xFF.
check_erased:
        li      r20, -1
1:      cmplw   r7, r21
        bgelr
        lwz     r19, 0(r7)
        cmpw    r19, r20
        bne     2f
        addi    r7, r7, 4
        b       1b
2:      lbz     r19, 0(r7)
        cmplwi  r19, 0xFF
        bne     mismatch
        addi    r7, r7, 1
        b       2b

# Bytes r7..r21 must equal the buffer (r6 holds the byte at r4): a word at a time where both sides are
# aligned, by bytes elsewhere and inside a word that differs, so r7 stops at the first byte that differs.
check_programmed:
1:      cmplw   r7, r21
        bgelr
        subf    r20, r4, r7
        add     r20, r20, r6
        or      r19, r20, r7
        andi.   r19, r19, 3
        bne     2f
        addi    r19, r7, 4
        cmplw   r19, r21
        bgt     2f
        lwz     r19, 0(r7)
        lwz     r20, 0(r20)
        cmpw    r19, r20
        bne     2f
        addi    r7, r7, 4
        b       1b
2:      lbz     r19, 0(r7)
        subf    r20, r4, r7
        lbzx    r20, r6, r20
        cmpw    r19, r20
        bne     mismatch
        addi    r7, r7, 1
        b       1b

# The device's blocks: offset, size, low/mid select and lock bit, high select and lock bit.
        .macro  block off, size, lm, hb
        .long   \off, \size, \lm, \hb
        .endm
        .macro  high_blocks from, count
        .set    n, 0
        .rept   \count
        block   \from + n * 0x20000, 0x20000, 0, 1 << n
        .set    n, n + 1
        .endr
        .endm
        .balign 4
block_table:
        .ifdef  DEVICE_5516
        block   0x00000, 0x04000, 1 << 0, 0
        block   0x04000, 0x04000, 1 << 1, 0
        block   0x08000, 0x08000, 1 << 2, 0
        block   0x10000, 0x08000, 1 << 3, 0
        block   0x18000, 0x04000, 1 << 4, 0
        block   0x1C000, 0x04000, 1 << 5, 0
        block   0x20000, 0x10000, 1 << 6, 0
        block   0x30000, 0x10000, 1 << 7, 0
        .else
        block   0x00000, 0x04000, 1 << 0, 0
        block   0x04000, 0x0C000, 1 << 1, 0
        block   0x10000, 0x0C000, 1 << 2, 0
        block   0x1C000, 0x04000, 1 << 3, 0
        block   0x20000, 0x10000, 1 << 4, 0
        block   0x30000, 0x10000, 1 << 5, 0
        .endif
        block   0x40000, 0x20000, 1 << 16, 0
        block   0x60000, 0x20000, 1 << 17, 0
        high_blocks 0x80000, (MODULE_SIZE - 0x80000) / 0x20000
        .long   0, 0, 0, 0
