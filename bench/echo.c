/* The pipe and process baseline: writes back each line it reads, with one
 * write per line, as soon as the line is complete. */
#include <string.h>
#include <unistd.h>

int main(void) {
  static char buffer[1 << 16];
  size_t used = 0;
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer + used, sizeof buffer - used);
    if (n <= 0) return 0;
    used += (size_t)n;
    size_t start = 0;
    for (;;) {
      const char* lf = memchr(buffer + start, '\n', used - start);
      if (!lf) break;
      const size_t end = (size_t)(lf - buffer) + 1;
      if (write(STDOUT_FILENO, buffer + start, end - start) < 0) return 1;
      start = end;
    }
    memmove(buffer, buffer + start, used - start);
    used -= start;
    if (used == sizeof buffer) used = 0; /* an over-long line is dropped */
  }
}
