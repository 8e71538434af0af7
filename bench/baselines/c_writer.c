/* The plainest writer of the exchange file: the words given, or standard
   input's first line read in 64 KiB blocks, as the file's only line. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { block = 65536, limit = 1 << 20 };

int main(int argc, char** argv) {
    static char line[limit + block + 2];
    size_t length = 0;
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            size_t n = strlen(argv[i]);
            if (length + n + 1 > limit) return 2;
            if (i > 1) line[length++] = ' ';
            memcpy(line + length, argv[i], n);
            length += n;
        }
    } else {
        for (;;) {
            ssize_t n = read(0, line + length, block);
            if (n < 0) return 1;
            char* end = memchr(line + length, '\n', (size_t)n);
            if (end != NULL) {
                length = (size_t)(end - line);
                break;
            }
            length += (size_t)n;
            if (n == 0 || length > limit) break;
        }
        if (length > limit) return 2;
    }
    line[length++] = '\r';
    line[length++] = '\n';
    int fd = open("bufer", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return 1;
    int ok = write(fd, line, length) == (ssize_t)length;
    return close(fd) == 0 && ok ? 0 : 1;
}
