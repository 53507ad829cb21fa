# The oracle start-up (tests/fixtures/sim/crt0.S) in VLE, for the VLE build of the bench's guest program:
# every register starts at zero, then main runs and the program ends in tw 31,0,0.
        .section .text.start, "ax"
        .globl _start
_start:
        se_li   0, 0
        mtcrf   0xff, 0
        mtxer   0
        se_mtctr 0
        .irp    n, 2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        e_li    \n, 0
        .endr
        e_lis   1, __stack_top@ha
        e_add16i 1, 1, __stack_top@l
        e_bl    main
        .globl  _stop
_stop:
        tw      31, 0, 0
        .section .note.GNU-stack, "", @progbits
