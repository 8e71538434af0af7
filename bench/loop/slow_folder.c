/* slow_folder SOURCE MOUNTPOINT DELAY_MS [fuse options]: SOURCE seen at
 * MOUNTPOINT, every call on a file of it made to wait DELAY_MS first, and
 * every call held while SOURCE/.hang exists (a share that stops answering),
 * until it is removed. A stand-in for the fault layer of tests/support until
 * that is there; single-threaded, so a held call holds the next ones too, as
 * a share's client does. */
#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* Set once in main by realpath, before FUSE starts, so it is absolute and has no links in it. */
static char source[PATH_MAX];
static long delay_ms;

/* Splits 1500 into 1 s and 500000000 ns. When a signal cuts the sleep short, nanosleep writes the
   time left back into t, so the loop sleeps only the rest. */
static void pause_ms(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

/* The hold comes first and the delay after it, so a call let go by the removal of .hang still
   waits delay_ms. The marker is polled every 10 ms. */
static void slow(void) {
    char hang[PATH_MAX + 8];
    snprintf(hang, sizeof hang, "%s/.hang", source);
    while (access(hang, F_OK) == 0) pause_ms(10);
    if (delay_ms > 0) pause_ms(delay_ms);
}

/* FUSE paths begin with a slash, so none is put between: /srv/a and /b give /srv/a/b. out must
   have room for PATH_MAX bytes. */
static void real(const char* path, char* out) { snprintf(out, PATH_MAX, "%s%s", source, path); }

static int sf_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    char p[PATH_MAX];
    slow();
    /* Through the open descriptor the answer stays right even after the name has been unlinked. */
    if (fi != NULL) return fstat((int)fi->fh, st) == 0 ? 0 : -errno;
    real(path, p);
    /* lstat describes a symbolic link itself and does not follow it. */
    return lstat(p, st) == 0 ? 0 : -errno;
}

static int sf_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t off, struct fuse_file_info* fi,
                      enum fuse_readdir_flags flags) {
    (void)off, (void)fi, (void)flags;
    char p[PATH_MAX];
    real(path, p);
    DIR* d = opendir(p);
    if (d == NULL) return -errno;
    /* Offset 0 for each entry tells libfuse to collect the whole listing in one call, so off can
       be ignored. */
    for (struct dirent* e; (e = readdir(d)) != NULL;) fill(buf, e->d_name, NULL, 0, 0);
    closedir(d);
    return 0;
}

static int sf_open(const char* path, struct fuse_file_info* fi) {
    char p[PATH_MAX];
    slow();
    real(path, p);
    /* open gets no mode here, so O_CREAT must not reach it; sf_create makes new files. */
    int fd = open(p, fi->flags & ~O_CREAT);
    if (fd < 0) return -errno;
    /* The descriptor lives in fh for the later calls on this handle, until sf_release closes it. */
    fi->fh = (uint64_t)fd;
    fi->direct_io = 1; /* every read and write reaches us */
    return 0;
}

static int sf_create(const char* path, mode_t mode, struct fuse_file_info* fi) {
    char p[PATH_MAX];
    slow();
    real(path, p);
    int fd = open(p, fi->flags | O_CREAT, mode);
    if (fd < 0) return -errno;
    fi->fh = (uint64_t)fd;
    fi->direct_io = 1;
    return 0;
}

static int sf_read(const char* path, char* buf, size_t size, off_t off, struct fuse_file_info* fi) {
    (void)path;
    slow();
    ssize_t n = pread((int)fi->fh, buf, size, off);
    return n < 0 ? -errno : (int)n;
}

static int sf_write(const char* path, const char* buf, size_t size, off_t off, struct fuse_file_info* fi) {
    (void)path;
    slow();
    ssize_t n = pwrite((int)fi->fh, buf, size, off);
    return n < 0 ? -errno : (int)n;
}

static int sf_truncate(const char* path, off_t size, struct fuse_file_info* fi) {
    char p[PATH_MAX];
    slow();
    if (fi != NULL) return ftruncate((int)fi->fh, size) == 0 ? 0 : -errno;
    real(path, p);
    return truncate(p, size) == 0 ? 0 : -errno;
}

static int sf_flush(const char* path, struct fuse_file_info* fi) {
    (void)path, (void)fi;
    /* Flush comes at each close of a descriptor, so a close waits too; fh stays open because
       duplicates may still use it. */
    slow();
    return 0;
}

static int sf_release(const char* path, struct fuse_file_info* fi) {
    (void)path;
    close((int)fi->fh);
    return 0;
}

static int sf_flock(const char* path, struct fuse_file_info* fi, int op) {
    (void)path;
    slow();
    /* The lock is taken on the file in SOURCE, so it also contends with programs that lock that
       file there directly. */
    return flock((int)fi->fh, op) == 0 ? 0 : -errno;
}

static int sf_unlink(const char* path) {
    char p[PATH_MAX];
    slow();
    real(path, p);
    return unlink(p) == 0 ? 0 : -errno;
}

static int sf_fallocate(const char* path, int mode, off_t off, off_t len, struct fuse_file_info* fi) {
    (void)path;
    slow();
    /* posix_fallocate takes no mode, so variants such as punching a hole are refused. */
    if (mode != 0) return -EOPNOTSUPP;
    /* Returns the error number itself and leaves errno alone; 0 stays 0 when negated. */
    int r = posix_fallocate((int)fi->fh, off, len);
    return -r;
}

static const struct fuse_operations operations = {
    .getattr = sf_getattr,
    .readdir = sf_readdir,
    .open = sf_open,
    .create = sf_create,
    .read = sf_read,
    .write = sf_write,
    .truncate = sf_truncate,
    .flush = sf_flush,
    .release = sf_release,
    .flock = sf_flock,
    .unlink = sf_unlink,
    .fallocate = sf_fallocate,
};

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: slow_folder SOURCE MOUNTPOINT DELAY_MS [fuse options]\n");
        return 2;
    }
    if (realpath(argv[1], source) == NULL) return 2;
    delay_ms = atol(argv[3]);
    /* fuse_main: the mount point, then the options; one thread, foreground. */
    char* args[16] = {argv[0], argv[2], "-s", "-f", "-o", "attr_timeout=0,entry_timeout=0,negative_timeout=0"};
    int n = 6;
    /* Options fill slots 6 to 14, nine at most; args[15] stays NULL to end the list. */
    for (int i = 4; i < argc && n < 15; ++i) args[n++] = argv[i];
    return fuse_main(n, args, &operations, NULL);
}
