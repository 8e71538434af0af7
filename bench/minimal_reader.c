/* The plainest reader of the exchange file for a short read: its first
 * line (of at most 64 KiB) to standard output. No lock, no conversion, no
 * checks beyond the calls'. */
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

int main(void) {
    char buffer[65536];
    int fd = open("bufer", O_RDONLY);
    if (fd < 0) return 1;
    ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    if (n < 0) return 1;
    char* end = memchr(buffer, '\n', (size_t)n);
    size_t length = end != NULL ? (size_t)(end - buffer) : (size_t)n;
    if (length > 0 && buffer[length - 1] == '\r') --length;
    buffer[length] = '\n';
    return write(1, buffer, length + 1) == (ssize_t)(length + 1) ? 0 : 1;
}
