#pragma once

// Line settings through termios2, which takes any rate (128000, 256000) and
// not only the B-constants of <termios.h>. Kept apart because the kernel's
// termios2 header cannot share a translation unit with <termios.h>.
namespace serial_line
{

// Raw mode, 8 data bits, no parity, 2 stop bits, receiver on, modem lines
// ignored, no hardware or software flow control, reads that return at once,
// at the given rate. Returns 0 or the errno of the failure.
int configure(int fd, int baud);

// Changes only the rate, at once. Returns 0 or the errno of the failure.
int setRate(int fd, int baud);

// The output rate the driver holds, -1 when it cannot be read.
int currentRate(int fd);

} // namespace serial_line
