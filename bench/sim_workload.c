/* The guest program of sim_core_compare.sh: integer work of the kind firmware does (a table-driven
 * CRC, an insertion sort, a small matrix product, a byte search), repeated `rounds` times. Built at
 * -O2 with the same start-up as the differential test programs; bench/vle_from_booke.py makes its VLE
 * build from the same compiler output. */
#ifndef ROUNDS
#define ROUNDS 400
#endif
volatile unsigned rounds = ROUNDS;
/* Read once into a register: as an immediate it would need xoris, which VLE lacks. */
volatile unsigned crc_poly = 0xEDB88320u;
unsigned result[4];

static unsigned crc_table[256];
static unsigned char buf[1024];
static int vals[128];
static int ma[8][8], mb[8][8], mc[8][8];

static unsigned next(unsigned *s) {
  *s = *s * 1103515245u + 12345u;
  return *s >> 8;
}

int main(void) {
  unsigned seed = 1, crc_acc = 0, sort_acc = 0, mat_acc = 0, find_acc = 0;
  const unsigned poly = crc_poly;
  for (unsigned n = 0; n < 256; ++n) {
    unsigned c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? poly ^ (c >> 1) : c >> 1;
    crc_table[n] = c;
  }
  for (unsigned r = 0; r < rounds; ++r) {
    for (unsigned k = 0; k < sizeof buf; ++k) buf[k] = (unsigned char)next(&seed);
    unsigned crc = 0xFFFFFFFFu;
    for (unsigned k = 0; k < sizeof buf; ++k) crc = crc_table[(crc ^ buf[k]) & 0xFF] ^ (crc >> 8);
    crc_acc ^= crc;

    for (int k = 0; k < 128; ++k) vals[k] = (int)next(&seed) - 0x400000;
    for (int k = 1; k < 128; ++k) {
      int v = vals[k], j = k - 1;
      while (j >= 0 && vals[j] > v) { vals[j + 1] = vals[j]; --j; }
      vals[j + 1] = v;
    }
    sort_acc += (unsigned)vals[r & 127];

    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j) { ma[i][j] = (int)(next(&seed) & 0xFF) - 128; mb[i][j] = (int)(next(&seed) & 0xFF); }
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j) {
        int s = 0;
        for (int k = 0; k < 8; ++k) s += ma[i][k] * mb[k][j];
        mc[i][j] = s;
      }
    mat_acc = mat_acc * 31u + (unsigned)mc[r & 7][(r >> 3) & 7];

    unsigned char want = buf[r & 1023];
    unsigned at = 0;
    while (buf[at] != want) ++at;
    find_acc += at;
  }
  result[0] = crc_acc;
  result[1] = sort_acc;
  result[2] = mat_acc;
  result[3] = find_acc;
  return 0;
}
