/* The least a lister of WAV playing times can do, as the yardstick for
 * PLAYSPAN: read every entry of the current directory and the first 44 bytes
 * of each *.wav file, with one open, one read and one close per file, and
 * write one line per file through stdio's buffer. Nothing is checked beyond
 * what keeps it from reading garbage.
 *
 *   cc -O2 -o minimal_list minimal_list.c && cd DIR && ./minimal_list
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

static int32_t le32(const unsigned char *p)
{
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

int main(void)
{
    DIR *dir = opendir(".");
    if (!dir)
        return 1;
    long files = 0;
    long long total = 0;
    struct dirent *entry;
    while ((entry = readdir(dir)) != NULL) {
        size_t length = strlen(entry->d_name);
        if (length < 5 || entry->d_name[0] == '.' || strcasecmp(entry->d_name + length - 4, ".wav") != 0)
            continue;
        int fd = openat(dirfd(dir), entry->d_name, O_RDONLY);
        if (fd < 0)
            return 1;
        unsigned char header[44];
        ssize_t got = read(fd, header, sizeof header);
        close(fd);
        if (got != (ssize_t)sizeof header)
            return 1;
        int32_t byte_rate = le32(header + 28);
        int32_t seconds = byte_rate > 0 ? le32(header + 40) / byte_rate : 0;
        printf("%-13s: %3d:%02d %dHz\r\n", entry->d_name, seconds / 60, seconds % 60, (int)le32(header + 24));
        ++files;
        total += seconds;
    }
    closedir(dir);
    printf("%ld files, %lld s\r\n", files, total);
    return 0;
}
