/* What the X11 tests need of a client that xdotool does not do:
 *   x11_test_helper delete WINDOW    asks the window to close, as a window
 *                                    manager's close button does
 *                                    (WM_DELETE_WINDOW)
 *   x11_test_helper cover X Y W H    maps a window over the area and takes
 *                                    it away again, so what was under it
 *                                    is exposed
 *   x11_test_helper watch X Y W H    maps a window over the area that is
 *                                    no drag target, prints "shown" once it
 *                                    shows, then the type of each client
 *                                    message it gets (until killed)
 *   x11_test_helper cursor X Y       prints the cursor the pointer shows:
 *                                    "WIDTH HEIGHT HOTX HOTY ARGB" with
 *                                    its pixel at (X, Y) in hex
 *   x11_test_helper own-clipboard-silently
 *                                    owns the CLIPBOARD selection, prints
 *                                    "owned" and never answers a request
 *                                    (until killed)
 *   x11_test_helper own-clipboard-then-die
 *                                    owns it offering UTF8_STRING, begins
 *                                    to send that by INCR and ends there
 *   x11_test_helper pointer-grab     prints "grabbed" while a client holds
 *                                    the pointer grabbed, else "free"
 * The display is DISPLAY's. Exits 0 when done, 1 on a bad call. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int AskToClose(Display *display, Window window) {
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    /* No event mask: the event goes to the window's creator. */
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return 0;
}

static int CoverAndUncover(Display *display, int x, int y, unsigned width, unsigned height) {
    XSetWindowAttributes attributes;
    memset(&attributes, 0, sizeof attributes);
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
    attributes.event_mask = StructureNotifyMask | ExposureMask;
    Window cover = XCreateWindow(display, DefaultRootWindow(display), x, y, width, height, 0, CopyFromParent,
                                 InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask,
                                 &attributes);
    XMapRaised(display, cover);
    /* Drawn once it is exposed. */
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == Expose && event.xexpose.window == cover)
            break;
    }
    XSync(display, False);
    XDestroyWindow(display, cover);
    XSync(display, False);
    return 0;
}

static int Watch(Display *display, int x, int y, unsigned width, unsigned height) {
    XSetWindowAttributes attributes;
    memset(&attributes, 0, sizeof attributes);
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
    attributes.event_mask = ExposureMask;
    Window watcher = XCreateWindow(display, DefaultRootWindow(display), x, y, width, height, 0, CopyFromParent,
                                   InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask,
                                   &attributes);
    XMapRaised(display, watcher);
    int shown = 0;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == Expose && !shown) {
            shown = 1;
            printf("shown\n");
        } else if (event.type == ClientMessage) {
            char *name = XGetAtomName(display, event.xclient.message_type);
            printf("got %s\n", name != NULL ? name : "?");
            if (name != NULL)
                XFree(name);
        }
        fflush(stdout);
    }
    return 0;
}

static int PrintCursor(Display *display, int x, int y) {
    int eventBase, errorBase;
    if (!XFixesQueryExtension(display, &eventBase, &errorBase))
        return 1;
    XFixesCursorImage *image = XFixesGetCursorImage(display);
    if (image == NULL)
        return 1;
    unsigned long pixel = 0;
    if (x >= 0 && y >= 0 && x < image->width && y < image->height)
        pixel = image->pixels[y * image->width + x] & 0xFFFFFFFFul;
    printf("%d %d %d %d %08lX\n", image->width, image->height, image->xhot, image->yhot, pixel);
    XFree(image);
    return 0;
}

static int OwnClipboardSilently(Display *display) {
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), window, CurrentTime);
    XSync(display, False);
    printf("owned\n");
    fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
    }
    return 0;
}

static int OwnClipboardThenDie(Display *display) {
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    Atom targets = XInternAtom(display, "TARGETS", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom incr = XInternAtom(display, "INCR", False);
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    XSync(display, False);
    printf("owned\n");
    fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != SelectionRequest)
            continue;
        XSelectionRequestEvent *request = &event.xselectionrequest;
        XSelectionEvent reply;
        memset(&reply, 0, sizeof reply);
        reply.type = SelectionNotify;
        reply.requestor = request->requestor;
        reply.selection = request->selection;
        reply.target = request->target;
        reply.property = request->property;
        reply.time = request->time;
        int dies = 0;
        if (request->target == targets) {
            Atom offered[2] = {targets, utf8};
            XChangeProperty(display, request->requestor, request->property, XA_ATOM, 32, PropModeReplace,
                            (unsigned char *)offered, 2);
        } else if (request->target == utf8) {
            long size = 1000000;
            XChangeProperty(display, request->requestor, request->property, incr, 32, PropModeReplace,
                            (unsigned char *)&size, 1);
            dies = 1;
        } else {
            reply.property = None;
        }
        XSendEvent(display, request->requestor, False, NoEventMask, (XEvent *)&reply);
        XSync(display, False);
        if (dies)
            return 0;
    }
}

/* A grab of our own fails while another client's holds the pointer. */
static int PrintPointerGrab(Display *display) {
    int result = XGrabPointer(display, DefaultRootWindow(display), False, 0, GrabModeAsync, GrabModeAsync, None,
                              None, CurrentTime);
    if (result == GrabSuccess)
        XUngrabPointer(display, CurrentTime);
    XSync(display, False);
    printf("%s\n", result == AlreadyGrabbed ? "grabbed" : "free");
    return 0;
}

int main(int argc, char **argv) {
    Display *display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "x11_test_helper: no display\n");
        return 1;
    }
    int status = 1;
    if (argc == 3 && strcmp(argv[1], "delete") == 0)
        status = AskToClose(display, (Window)strtoul(argv[2], NULL, 0));
    else if (argc == 6 && strcmp(argv[1], "cover") == 0)
        status = CoverAndUncover(display, atoi(argv[2]), atoi(argv[3]), (unsigned)atoi(argv[4]),
                                 (unsigned)atoi(argv[5]));
    else if (argc == 6 && strcmp(argv[1], "watch") == 0)
        status = Watch(display, atoi(argv[2]), atoi(argv[3]), (unsigned)atoi(argv[4]), (unsigned)atoi(argv[5]));
    else if (argc == 4 && strcmp(argv[1], "cursor") == 0)
        status = PrintCursor(display, atoi(argv[2]), atoi(argv[3]));
    else if (argc == 2 && strcmp(argv[1], "own-clipboard-silently") == 0)
        status = OwnClipboardSilently(display);
    else if (argc == 2 && strcmp(argv[1], "own-clipboard-then-die") == 0)
        status = OwnClipboardThenDie(display);
    else if (argc == 2 && strcmp(argv[1], "pointer-grab") == 0)
        status = PrintPointerGrab(display);
    else
        fprintf(stderr, "usage: x11_test_helper delete WINDOW | cover X Y WIDTH HEIGHT | watch X Y WIDTH HEIGHT | "
                        "cursor X Y | own-clipboard-silently | own-clipboard-then-die | pointer-grab\n");
    XCloseDisplay(display);
    return status;
}
