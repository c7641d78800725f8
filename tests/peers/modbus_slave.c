/* A MODBUS-RTU slave on libmodbus for the end-to-end tests and the bench.
 *
 *   modbus_slave DEVICE BAUD ADDRESS FIRST COUNT LOG [REG=VALUE ...] [FAULT ...]
 *
 * Serves holding registers FIRST..FIRST+COUNT-1 (8N2) at ADDRESS on DEVICE,
 * with the given start values, and prints "ready" once it listens.
 *
 * A FAULT spoils the answers to function 3 reads that begin at register REG,
 * TIMES of them (1 when not given, 0 for all), the way libmodbus's own test
 * server keeps special registers for its faults:
 *   --late=REG:MS[:TIMES]    the reply goes out MS milliseconds late
 *   --late-then-silent=REG:MS[:TIMES]
 *                            the reply goes out MS milliseconds late, and the
 *                            next request, whenever it came, gets no answer
 *                            (a slave that drops what came while it was busy)
 *   --gap=REG:MS[:TIMES]     the line falls silent for MS milliseconds after
 *                            the reply's third byte
 *   --bad-crc=REG[:TIMES]    the reply's CRC is wrong
 *   --foreign=REG[:TIMES]    the reply comes from the next station address
 *
 * The LOG gets one line per event, headed by a monotonic time in microseconds:
 *   "<us> > 01 03 00 10 00 0A C4 08"  a whole request as it came off the line
 *   "<us> - <text>"                   a request for another station, ignored
 *   "<us> ! <text>"                   bytes that made no request (broken frame)
 *   "<us> = 0E00 0001 1170"           a register and the values that a write left there
 *   "<us> ~ late 630"                 a fault spoilt the answer to the request before it
 *   "<us> ~ silent 0"                 the request before it got no answer (--late-then-silent)
 */
#include <errno.h>
#include <modbus.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

enum fault_kind { FAULT_LATE, FAULT_GAP, FAULT_BAD_CRC, FAULT_FOREIGN, FAULT_LATE_THEN_SILENT };
static const char* const fault_names[] = {"late", "gap", "bad-crc", "foreign", "late-then-silent"};
#define FAULT_KINDS 5

struct fault {
    enum fault_kind kind;
    int reg;
    int ms;
    int times; /* left to do; 0 for all */
    int done;
};

#define MAX_FAULTS 16
static struct fault faults[MAX_FAULTS];
static int fault_count;

static int parse_fault(const char* arg)
{
    for (int k = 0; k < FAULT_KINDS; ++k) {
        const size_t n = strlen(fault_names[k]);
        if (strncmp(arg, "--", 2) != 0 || strncmp(arg + 2, fault_names[k], n) != 0 || arg[2 + n] != '=')
            continue;
        if (fault_count == MAX_FAULTS)
            return -1;
        struct fault* f = &faults[fault_count++];
        f->kind = (enum fault_kind)k;
        f->times = 1;
        char* at = NULL;
        f->reg = (int)strtol(arg + 3 + n, &at, 0);
        const int timed = k == FAULT_LATE || k == FAULT_GAP || k == FAULT_LATE_THEN_SILENT;
        if (timed) {
            if (*at != ':')
                return -1;
            f->ms = (int)strtol(at + 1, &at, 0);
        }
        if (*at == ':')
            f->times = (int)strtol(at + 1, &at, 0);
        return *at == '\0' ? 0 : -1;
    }
    return -1;
}

/* The fault for a request, counted as done, or NULL. */
static struct fault* fault_for(const uint8_t* q)
{
    if (q[1] != 0x03)
        return NULL;
    const int reg = q[2] << 8 | q[3];
    for (int i = 0; i < fault_count; ++i) {
        struct fault* f = &faults[i];
        if (f->reg == reg && (f->times == 0 || f->done < f->times)) {
            ++f->done;
            return f;
        }
    }
    return NULL;
}

static uint16_t crc16(const uint8_t* b, int n)
{
    uint16_t crc = 0xFFFF;
    for (int i = 0; i < n; ++i) {
        crc ^= b[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (uint16_t)((crc >> 1) ^ 0xA001) : (uint16_t)(crc >> 1);
    }
    return crc;
}

static void sleep_ms(int ms)
{
    struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

static int write_all(int fd, const uint8_t* b, int n)
{
    while (n > 0) {
        const ssize_t k = write(fd, b, (size_t)n);
        if (k < 0)
            return -1;
        b += k;
        n -= (int)k;
    }
    return 0;
}

/* Answers a read with the fault; 0 when the request was answered. */
static int reply_with_fault(modbus_t* ctx, const uint8_t* q, int rc, modbus_mapping_t* map, int first,
                            const struct fault* f)
{
    const int reg = q[2] << 8 | q[3];
    const int n = q[4] << 8 | q[5];
    if (f->kind == FAULT_LATE || f->kind == FAULT_LATE_THEN_SILENT) {
        sleep_ms(f->ms);
        return modbus_reply(ctx, q, rc, map) < 0 ? -1 : 0;
    }
    if (n < 1 || n > 125 || reg < first || reg + n > first + map->nb_registers)
        return modbus_reply(ctx, q, rc, map) < 0 ? -1 : 0; /* refused: the library's exception */
    uint8_t r[MODBUS_RTU_MAX_ADU_LENGTH];
    int len = 0;
    r[len++] = (uint8_t)(f->kind == FAULT_FOREIGN ? q[0] + 1 : q[0]);
    r[len++] = 0x03;
    r[len++] = (uint8_t)(2 * n);
    for (int k = 0; k < n; ++k) {
        const uint16_t v = map->tab_registers[reg - first + k];
        r[len++] = (uint8_t)(v >> 8);
        r[len++] = (uint8_t)v;
    }
    uint16_t crc = crc16(r, len);
    if (f->kind == FAULT_BAD_CRC)
        crc ^= 0x5A5A;
    r[len++] = (uint8_t)crc;
    r[len++] = (uint8_t)(crc >> 8);
    const int fd = modbus_get_socket(ctx);
    if (f->kind == FAULT_GAP) {
        if (write_all(fd, r, 3) != 0)
            return -1;
        tcdrain(fd);
        sleep_ms(f->ms);
        return write_all(fd, r + 3, len - 3);
    }
    return write_all(fd, r, len);
}

static long long now_us(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

static void log_written(FILE* log, const modbus_mapping_t* map, const uint8_t* q, int first)
{
    const int function = q[1];
    if (function != 0x06 && function != 0x10)
        return;
    const int reg = q[2] << 8 | q[3];
    const int n = function == 0x06 ? 1 : (q[4] << 8 | q[5]);
    if (reg < first || reg + n > first + map->nb_registers)
        return; /* refused with an exception: nothing was written */
    fprintf(log, "%lld = %04X", now_us(), reg);
    for (int k = 0; k < n; ++k)
        fprintf(log, " %04X", map->tab_registers[reg - first + k]);
    fputc('\n', log);
}

int main(int argc, char** argv)
{
    if (argc < 7) {
        fprintf(stderr, "usage: %s DEVICE BAUD ADDRESS FIRST COUNT LOG [REG=VALUE ...] [FAULT ...]\n",
                argv[0]);
        return 2;
    }
    const int baud = atoi(argv[2]);
    const int address = (int)strtol(argv[3], NULL, 0);
    const int first = (int)strtol(argv[4], NULL, 0);
    const int count = (int)strtol(argv[5], NULL, 0);
    FILE* log = fopen(argv[6], "w");
    if (!log) {
        perror(argv[6]);
        return 1;
    }
    setvbuf(log, NULL, _IOLBF, 0);

    modbus_t* ctx = modbus_new_rtu(argv[1], baud, 'N', 8, 2);
    modbus_mapping_t* map =
        modbus_mapping_new_start_address(0, 0, 0, 0, (unsigned)first, (unsigned)count, 0, 0);
    if (!ctx || !map || modbus_set_slave(ctx, address) != 0) {
        fprintf(stderr, "modbus_slave: %s\n", modbus_strerror(errno));
        return 1;
    }
    for (int i = 7; i < argc; ++i) {
        if (strncmp(argv[i], "--", 2) == 0) {
            if (parse_fault(argv[i]) != 0) {
                fprintf(stderr, "modbus_slave: bad fault %s\n", argv[i]);
                return 2;
            }
            continue;
        }
        char* eq = strchr(argv[i], '=');
        const long reg = strtol(argv[i], NULL, 0);
        if (!eq || reg < first || reg >= first + count) {
            fprintf(stderr, "modbus_slave: no register %s\n", argv[i]);
            return 2;
        }
        map->tab_registers[reg - first] = (uint16_t)strtol(eq + 1, NULL, 0);
    }
    if (modbus_connect(ctx) != 0) {
        fprintf(stderr, "modbus_slave: %s: %s\n", argv[1], modbus_strerror(errno));
        return 1;
    }
    /* Wait for a request without end; a frame broken off is given up after 200 ms. */
    modbus_set_indication_timeout(ctx, 0, 0);
    modbus_set_byte_timeout(ctx, 0, 200000);
    printf("ready\n");
    fflush(stdout);

    uint8_t q[MODBUS_RTU_MAX_ADU_LENGTH];
    int silent_next = 0;
    for (;;) {
        const int rc = modbus_receive(ctx, q);
        const long long t = now_us();
        if (rc < 0) {
            if (errno == EBADF || errno == EIO)
                break; /* the line is gone */
            fprintf(log, "%lld ! %s\n", t, modbus_strerror(errno));
            continue;
        }
        if (rc == 0) {
            fprintf(log, "%lld - another station\n", t);
            continue;
        }
        fprintf(log, "%lld >", t);
        for (int i = 0; i < rc; ++i)
            fprintf(log, " %02X", q[i]);
        fputc('\n', log);
        if (silent_next) {
            silent_next = 0;
            fprintf(log, "%lld ~ silent 0\n", now_us());
            continue;
        }
        const struct fault* f = fault_for(q);
        if (f) {
            if (reply_with_fault(ctx, q, rc, map, first, f) < 0)
                fprintf(log, "%lld ! reply: %s\n", now_us(), strerror(errno));
            fprintf(log, "%lld ~ %s %d\n", now_us(), fault_names[f->kind], f->ms);
            silent_next = f->kind == FAULT_LATE_THEN_SILENT;
        } else if (modbus_reply(ctx, q, rc, map) < 0)
            fprintf(log, "%lld ! reply: %s\n", now_us(), modbus_strerror(errno));
        log_written(log, map, q, first);
    }
    modbus_mapping_free(map);
    modbus_close(ctx);
    modbus_free(ctx);
    fclose(log);
    return 0;
}
