/* The routines' RAM window: the exception trap at its start, the function table, then the code. */
SECTIONS
{
  .trap  0x00300000 : { *(.trap) }
  .table 0x00300100 : { *(.table) }
  .text  0x00300200 : { *(.text) }
  /DISCARD/ : { *(.data) *(.bss) *(.note.*) *(.gnu.attributes) }
}
