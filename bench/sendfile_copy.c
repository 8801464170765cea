/* The kernel's own copy as a yardstick for the programs' block copy: writes
 * the first 44 bytes of SOURCE (its header) into a new file OUTPUT, then
 * appends COUNT bytes of SOURCE from byte OFFSET on with sendfile, which
 * moves them inside the kernel, without a user-space buffer. Nothing is
 * checked beyond what the calls report.
 *
 *   cc -O2 -o sendfile_copy sendfile_copy.c
 *   ./sendfile_copy SOURCE OFFSET COUNT OUTPUT
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/sendfile.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: sendfile_copy SOURCE OFFSET COUNT OUTPUT\n");
        return 2;
    }
    off_t offset = strtoll(argv[2], NULL, 10);
    long long left = strtoll(argv[3], NULL, 10);
    int in = open(argv[1], O_RDONLY);
    int out = open(argv[4], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0)
        return 1;
    char header[44];
    if (pread(in, header, sizeof header, 0) != (ssize_t)sizeof header ||
        write(out, header, sizeof header) != (ssize_t)sizeof header)
        return 1;
    while (left > 0) {
        ssize_t n = sendfile(out, in, &offset, left > 0x7ffff000 ? 0x7ffff000 : (size_t)left);
        if (n <= 0)
            return 1;
        left -= n;
    }
    return close(out) != 0;
}
