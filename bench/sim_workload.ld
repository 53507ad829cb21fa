/* The guest program of sim_core_compare.sh, in SRAM at 0x40000000 like the oracle programs, but with
   everything it writes (data, bss, stack) on pages of its own: qemu-ppc write-protects a page it has
   translated code from, so a store next to code would cost it a fault and a retranslation each time. */
ENTRY(_start)
SECTIONS
{
  . = 0x40000000;
  .text : { *(.text.start) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.* .sdata2 .sdata2.*) }
  . = ALIGN(4096);
  __data_start = .;
  .data : { *(.data .data.* .sdata .sdata.*) }
  .bss : { *(.sbss .sbss.* .bss .bss.* COMMON) . = ALIGN(16); . += 4096; __stack_top = .; }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu.attributes) }
}
