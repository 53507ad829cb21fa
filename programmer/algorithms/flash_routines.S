# Target routines of the programmer's algorithm files for the simulated MPC55xx boards (Book E).
# They run in the RAM window at 0x00300000 (TLB entry 1); the flash module is seen at 0x30000000
# (TLB entry 0). Every routine sets r0 to a failure value first, keeps r2 and r3, and ends in
# tw 31,0,0, which stops the core in debug mode. r4 is left just past a failing unit.
# MODULE_SIZE is given on the assembler's command line.

        .set    BUFFER, 0x00308000
        .set    BUFFER_SIZE, 0x4000
        .set    STACK_TOP, 0x0030FFF0
        .set    MODULE_BASE, 0x30000000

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
        .long   0, 0, 0, 0, 0           # 7-11 erase and program: not in these files yet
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

# Nothing to set up on these boards.
init_module:
        li      r0, 0
        tw      31, 0, 0

# User command: r0 = the parameter, stored as the first word of the RAM buffer (r6).
user_store:
        stw     r0, 0(r6)
        li      r0, 0
        tw      31, 0, 0
