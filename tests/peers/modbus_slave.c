/* A MODBUS-RTU slave on libmodbus for the end-to-end tests and the bench.
 *
 *   modbus_slave DEVICE BAUD ADDRESS FIRST COUNT LOG [REG=VALUE ...]
 *
 * Serves holding registers FIRST..FIRST+COUNT-1 (8N2) at ADDRESS on DEVICE,
 * with the given start values, and prints "ready" once it listens. The LOG
 * gets one line per event, headed by a monotonic time in microseconds:
 *   "<us> > 01 03 00 10 00 0A C4 08"  a whole request as it came off the line
 *   "<us> - <text>"                   a request for another station, ignored
 *   "<us> ! <text>"                   bytes that made no request (broken frame)
 *   "<us> = 0E00 0001 1170"           a register and the values that a write left there
 */
#include <errno.h>
#include <modbus.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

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
        fprintf(stderr, "usage: %s DEVICE BAUD ADDRESS FIRST COUNT LOG [REG=VALUE ...]\n", argv[0]);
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
        if (modbus_reply(ctx, q, rc, map) < 0)
            fprintf(log, "%lld ! reply: %s\n", now_us(), modbus_strerror(errno));
        log_written(log, map, q, first);
    }
    modbus_mapping_free(map);
    modbus_close(ctx);
    modbus_free(ctx);
    fclose(log);
    return 0;
}
