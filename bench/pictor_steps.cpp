// Loaded into Pictor with LD_PRELOAD by pictor_capture.sh: marks the moments between the program's
// steps (main reached, application built, grab begun and ended, whether Qt grabs each screen or the
// root window is read, encoder begun and ended) and writes, at exit, each moment's wall time since
// PICTOR_STEPS_START (seconds since the epoch, set just before the program was started), the
// process's CPU time and its page faults, to the file PICTOR_STEPS_OUT.
// The program itself is unchanged: the calls that mark the steps are looked up past this library.
#include <dlfcn.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

enum Mark { MainEntered, AppBegun, AppBuilt, GrabBegun, GrabEnded, EncodeBegun, EncodeEnded, MarkCount };
const char *const markNames[MarkCount]
    = { "main", "app_begin", "app_end", "grab_begin", "grab_end", "encode_begin", "encode_end" };

struct Moment
{
    double wall = -1;
    double cpu = 0;
    long faults = 0;
};
Moment moments[MarkCount];

double seconds(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

void mark(Mark which, bool firstOnly = true)
{
    if (firstOnly && moments[which].wall >= 0)
        return;
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    moments[which] = { seconds(CLOCK_REALTIME), seconds(CLOCK_PROCESS_CPUTIME_ID), usage.ru_minflt };
}

template<typename Function> Function next(const char *symbol)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

__attribute__((destructor)) void report()
{
    const char *out = std::getenv("PICTOR_STEPS_OUT");
    const char *start = std::getenv("PICTOR_STEPS_START");
    FILE *file = out ? std::fopen(out, "a") : nullptr;
    if (!file)
        return;
    const double origin = start ? std::atof(start) : moments[MainEntered].wall;
    for (int i = 0; i < MarkCount; ++i) {
        std::fprintf(file, "%s %.6f %.6f %ld%c", markNames[i], moments[i].wall - origin, moments[i].cpu,
                     moments[i].faults, i + 1 < MarkCount ? ' ' : '\n');
    }
    std::fclose(file);
}

} // namespace

extern "C" {

int __libc_start_main(int (*main)(int, char **, char **), int argc, char **argv, void (*init)(),
                      void (*fini)(), void (*rtldFini)(), void *stackEnd)
{
    mark(MainEntered);
    using Start
        = int (*)(int (*)(int, char **, char **), int, char **, void (*)(), void (*)(), void (*)(), void *);
    return next<Start>("__libc_start_main")(main, argc, argv, init, fini, rtldFini, stackEnd);
}

// QApplication::QApplication(int &, char **, int)
void _ZN12QApplicationC1ERiPPci(void *self, int *argc, char **argv, int flags)
{
    mark(AppBegun);
    next<void (*)(void *, int *, char **, int)>("_ZN12QApplicationC1ERiPPci")(self, argc, argv, flags);
    mark(AppBuilt);
}

// QScreen::grabWindow(WId, int, int, int, int), which returns its pixmap through a hidden pointer.
void *_ZN7QScreen10grabWindowEyiiii(void *result, void *self, unsigned long long window, int x, int y,
                                    int width, int height)
{
    mark(GrabBegun);
    using Grab = void *(*)(void *, void *, unsigned long long, int, int, int, int);
    void *pixmap = next<Grab>("_ZN7QScreen10grabWindowEyiiii")(result, self, window, x, y, width, height);
    mark(GrabEnded, false);
    return pixmap;
}

// On X the screens are read from the root window in one request, sent and then waited for.
struct xcb_connection_t;
struct xcb_get_image_cookie_t
{
    unsigned sequence;
};
xcb_get_image_cookie_t xcb_get_image(xcb_connection_t *connection, unsigned char format, unsigned drawable,
                                     short x, short y, unsigned short width, unsigned short height,
                                     unsigned planeMask)
{
    mark(GrabBegun);
    using Request = xcb_get_image_cookie_t (*)(xcb_connection_t *, unsigned char, unsigned, short, short,
                                               unsigned short, unsigned short, unsigned);
    return next<Request>("xcb_get_image")(connection, format, drawable, x, y, width, height, planeMask);
}

void *xcb_get_image_reply(xcb_connection_t *connection, xcb_get_image_cookie_t cookie, void **error)
{
    using Reply = void *(*)(xcb_connection_t *, xcb_get_image_cookie_t, void **);
    void *reply = next<Reply>("xcb_get_image_reply")(connection, cookie, error);
    mark(GrabEnded, false);
    return reply;
}

// The encoder begins by asking whether anyone else holds the image, the first time anything does so
// once the screens are read, and checksums the closing chunk last.
// QImage::isDetached() const
bool _ZNK6QImage10isDetachedEv(const void *self)
{
    if (moments[GrabEnded].wall >= 0)
        mark(EncodeBegun);
    return next<bool (*)(const void *)>("_ZNK6QImage10isDetachedEv")(self);
}

unsigned libdeflate_crc32(unsigned crc, const void *data, size_t size)
{
    const unsigned result
        = next<unsigned (*)(unsigned, const void *, size_t)>("libdeflate_crc32")(crc, data, size);
    mark(EncodeEnded, false);
    return result;
}
}
