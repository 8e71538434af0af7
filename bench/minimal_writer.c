/* The plainest writer of the exchange file, for the stdin benchmark's
 * baseline: standard input in 64 KiB blocks up to its first LF, then
 * "bufer" opened, locked as a peer locks it, truncated, and written with the
 * line and CR LF in 128-byte blocks, as the exchange file's writers write it
 * (the blocks are what a peer may see of a write), or with --one-write at
 * once. No conversion, no checks beyond the calls'. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

int main(int argc, char** argv) {
    size_t block = argc > 1 && strcmp(argv[1], "--one-write") == 0 ? (size_t)-1 : 128;
    size_t size = 0, capacity = 1 << 16;
    char* line = malloc(capacity + 2);
    for (;;) {
        if (capacity - size < (1 << 16)) {
            capacity *= 2;
            line = realloc(line, capacity + 2);
        }
        ssize_t n = read(0, line + size, 1 << 16);
        if (n <= 0) break;
        char* end = memchr(line + size, '\n', (size_t)n);
        if (end != NULL) {
            size = (size_t)(end - line);
            break;
        }
        size += (size_t)n;
    }
    memcpy(line + size, "\r\n", 2);
    int fd = open("bufer", O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 || flock(fd, LOCK_EX) != 0 || ftruncate(fd, 0) != 0) return 1;
    for (size_t at = 0; at < size + 2;) {
        size_t n = size + 2 - at < block ? size + 2 - at : block;
        if (write(fd, line + at, n) != (ssize_t)n) return 1;
        at += n;
    }
    return close(fd) == 0 ? 0 : 1;
}
