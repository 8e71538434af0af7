/* ping_loop WINDOW_NAME SECONDS [PERIOD_MS]: the longest waits of a window's
 * event loop, timed from outside. Finds the top-level window of that name
 * (WM_NAME or _NET_WM_NAME), sends it _NET_WM_PING every PERIOD_MS (10) and
 * times each answer, which the program gives from its event loop. Prints one
 * line per second ("t=… max=… ms") and at the end "pings N answered A p50 …
 * p99 … max … ms". A ping still unanswered when the next is due counts with
 * its wait so far, growing, until it is answered. The figures are those of
 * pings every PERIOD_MS whatever the answers: only one ping is out at a
 * time, so an answer that took W ms also stands for the pings that would
 * have been sent meanwhile, which waited W - PERIOD_MS, W - 2 PERIOD_MS, ...
 * (a loop held for 8 s is then 8 s of slow answers, not one).
 * Also prints "mapped at T" (the moment the window was found) and
 * "attention at T" each time the window asks for the user's attention (its
 * demands-attention request to the window manager, or the urgency hint),
 * T in ms of the wall clock, for a script to set against its own moments. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static int named(Display* d, Window w, const char* name) {
    char* got = NULL;
    if (XFetchName(d, w, &got) && got != NULL) {
        int same = strcmp(got, name) == 0;
        XFree(got);
        if (same) return 1;
    }
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False), net_name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = NULL;
    if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success &&
        data != NULL) {
        int same = strcmp((char*)data, name) == 0;
        XFree(data);
        return same;
    }
    return 0;
}

static Window find(Display* d, Window w, const char* name, int depth) {
    XWindowAttributes a;
    if (depth > 0 && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && named(d, w, name)) return w;
    Window root, parent, *children = NULL;
    unsigned int n = 0;
    Window found = 0;
    if (depth < 3 && XQueryTree(d, w, &root, &parent, &children, &n))
        for (unsigned int i = 0; i < n && !found; ++i) found = find(d, children[i], name, depth + 1);
    if (children) XFree(children);
    return found;
}

static double wall_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static int urgent(Display* d, Window w) {
    XWMHints* hints = XGetWMHints(d, w);
    int on = hints != NULL && (hints->flags & XUrgencyHint) != 0;
    if (hints) XFree(hints);
    return on;
}

static int cmp(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

static int ignore(Display* d, XErrorEvent* e) { (void)d, (void)e; return 0; }

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: ping_loop WINDOW_NAME SECONDS [PERIOD_MS]\n");
        return 2;
    }
    double seconds = atof(argv[2]), period = argc > 3 ? atof(argv[3]) : 10;
    Display* d = XOpenDisplay(NULL);
    if (d == NULL) return 2;
    XSetErrorHandler(ignore);
    Window root = DefaultRootWindow(d), w = 0;
    double give_up = now_ms() + 30000;
    while ((w = find(d, root, argv[1], 0)) == 0) {
        if (now_ms() > give_up) {
            fprintf(stderr, "ping_loop: no window named %s\n", argv[1]);
            return 1;
        }
        usleep(5000);
    }
    printf("mapped at %.0f\n", wall_ms());
    fflush(stdout);
    /* PING_AWAY: the user turns to another program (here, the root). */
    if (getenv("PING_AWAY") != NULL) {
        XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
        XFlush(d);
    }
    /* PING_SWITCH=MS: the user turns to the window and away from it (to the
     * root) by turns, every MS ms. */
    double switch_every = getenv("PING_SWITCH") != NULL ? atof(getenv("PING_SWITCH")) : 0;
    /* The answer goes to the root, for whoever listens to its structure; so
     * does a request to the window manager. */
    XSelectInput(d, root, StructureNotifyMask | SubstructureNotifyMask);
    XSelectInput(d, w, PropertyChangeMask);
    Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False), ping = XInternAtom(d, "_NET_WM_PING", False);
    Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    Atom demands = XInternAtom(d, "_NET_WM_STATE_DEMANDS_ATTENTION", False);
    int was_urgent = urgent(d, w), focused = 0;
    size_t cap = 2 * (size_t)(seconds * 1000 / period) + 16, count = 0, answered = 0;
    double* waits = calloc(cap, sizeof *waits);
    double start = now_ms(), next = start, end = start + seconds * 1000, sent_at = 0, second_max = 0;
    double next_switch = start + switch_every;
    long serial = 1, outstanding = 0;
    int second = 0;
    while (now_ms() < end) {
        double t = now_ms();
        if (outstanding == 0 && t >= next) {
            XEvent e = {0};
            e.xclient.type = ClientMessage;
            e.xclient.window = w;
            e.xclient.message_type = protocols;
            e.xclient.format = 32;
            e.xclient.data.l[0] = (long)ping;
            e.xclient.data.l[1] = serial;  /* the timestamp field: our serial */
            e.xclient.data.l[2] = (long)w;
            XSendEvent(d, w, False, NoEventMask, &e);
            XFlush(d);
            outstanding = serial++;
            sent_at = t;
        }
        if (switch_every > 0 && t >= next_switch) {
            focused = !focused;
            if (focused) XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
            else XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
            XFlush(d);
            next_switch += switch_every;
        }
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == ClientMessage && e.xclient.window == w && e.xclient.message_type == state &&
                e.xclient.data.l[0] == 1 && ((Atom)e.xclient.data.l[1] == demands || (Atom)e.xclient.data.l[2] == demands))
                printf("attention at %.0f\n", wall_ms());
            if (e.type == PropertyNotify && e.xproperty.atom == XA_WM_HINTS) {
                int now_urgent = urgent(d, w);
                if (now_urgent && !was_urgent) printf("attention at %.0f\n", wall_ms());
                was_urgent = now_urgent;
            }
            if (e.type == ClientMessage && e.xclient.message_type == protocols &&
                (Atom)e.xclient.data.l[0] == ping && e.xclient.data.l[1] == outstanding) {
                double wait = now_ms() - sent_at;
                for (double left = wait; left > 0 && count < cap; left -= period) waits[count++] = left;
                ++answered;
                if (wait > second_max) second_max = wait;
                outstanding = 0;
                next = sent_at + period;
            }
        }
        if ((int)((now_ms() - start) / 1000) > second) {
            double pending = outstanding ? now_ms() - sent_at : 0;
            printf("t=%d max=%.0f ms%s\n", second + 1, second_max > pending ? second_max : pending,
                   outstanding ? " (a ping waiting)" : "");
            fflush(stdout);
            second_max = 0;
            ++second;
        }
        usleep(500);
    }
    /* never answered: counted so far */
    if (outstanding)
        for (double left = now_ms() - sent_at; left > 0 && count < cap; left -= period) waits[count++] = left;
    qsort(waits, count, sizeof *waits, cmp);
    double p50 = count ? waits[count / 2] : 0, p99 = count ? waits[(size_t)((double)count * 0.99)] : 0,
           max = count ? waits[count - 1] : 0;
    /* PING_CLOSE: then the close box, as a window manager sends it. */
    if (getenv("PING_CLOSE") != NULL) {
        XEvent e = {0};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = protocols;
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
        XFlush(d);
    }
    printf("pings %zu answered %zu p50 %.1f p99 %.1f max %.1f ms\n", count, answered, p50, p99, max);
    return 0;
}
