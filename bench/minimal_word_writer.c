/* The plainest writer of the exchange file for a short send: the words
 * given, joined by spaces, as the file's only line, in one write. No lock,
 * no conversion, no checks beyond the calls'. */
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

enum { limit = 1 << 16 };

int main(int argc, char** argv) {
    static char line[limit + 2];
    size_t length = 0;
    for (int i = 1; i < argc; ++i) {
        size_t n = strlen(argv[i]);
        if (length + n + 1 > limit) return 2;
        if (i > 1) line[length++] = ' ';
        memcpy(line + length, argv[i], n);
        length += n;
    }
    line[length++] = '\r';
    line[length++] = '\n';
    int fd = open("bufer", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return 1;
    int ok = write(fd, line, length) == (ssize_t)length;
    return close(fd) == 0 && ok ? 0 : 1;
}
