/* The random generator of the Windows C runtime, for the Linux program in the Windows test set.
 * Preloaded into the Linux program with its clock frozen at the second of an exe's run, it
 * makes the Linux program draw the base points that the exe drew, so that the two results must
 * agree to the last digit. msvcrt (and Wine's copy of it) generate with this linear
 * congruence: RAND_MAX is 32767, and the state starts at 1 until srand is called. */

static unsigned int state = 1;

void srand(unsigned int seed) { state = seed; }

int rand(void) {
  state = state * 214013u + 2531011u;
  return (int)((state >> 16) & 0x7fffu);
}
