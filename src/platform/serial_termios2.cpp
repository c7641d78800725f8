#include "platform/serial_termios2.h"

#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

namespace serial_line
{

namespace
{

void putRate(termios2& t, int baud)
{
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT)); // input rate follows the output rate
    t.c_cflag |= BOTHER;
    t.c_ispeed = unsigned(baud);
    t.c_ospeed = unsigned(baud);
}

int apply(int fd, const termios2& t)
{
    return ioctl(fd, TCSETS2, &t) == 0 ? 0 : errno;
}

} // namespace

int configure(int fd, int baud)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return errno;
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK |
                   IUCLC | IMAXBEL);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CRTSCTS);
    t.c_cflag |= CS8 | CSTOPB | CLOCAL | CREAD;
    // VMIN 1: a read of an empty queue on the non-blocking descriptor fails
    // with EAGAIN, so a read of 0 bytes can only mean the line hung up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    putRate(t, baud);
    return apply(fd, t);
}

int setRate(int fd, int baud)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return errno;
    putRate(t, baud);
    return apply(fd, t);
}

int currentRate(int fd)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return -1;
    return int(t.c_ospeed);
}

} // namespace serial_line
