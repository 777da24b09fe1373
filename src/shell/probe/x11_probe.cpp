// Test helper for the window suite: lists the top-level windows of an X
// display (title and inner size) and asks one to close the way a window
// manager's close button does (WM_DELETE_WINDOW).
//
//   qm_x11_probe list
//   qm_x11_probe close <title>
//   qm_x11_probe icon <title>     prints the size of the window's first icon, or "none"
//   qm_x11_probe icon-pixels <title>
//                                 prints "WxH" and, on the next line, the first icon's ARGB
//                                 pixels as 8 hex digits each, row by row
//   qm_x11_probe resize <title> <width> <height>
//                                 sets the window's inner size (Xvfb has no window manager)
//   qm_x11_probe click <title> <x> <y>
//                                 moves the pointer to (x, y) in the window and clicks there
//   qm_x11_probe click-type <title> <x> <y> <letters>
//                                 for each letter: move the pointer to (x + i, y) in the window,
//                                 click, and type the letter at once, as a quick user does
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string title_of(Display* d, Window w) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data) {
    std::string t(reinterpret_cast<char*>(data), count);
    XFree(data);
    return t;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    std::string t(name);
    XFree(name);
    return t;
  }
  return {};
}

// A window listed a moment ago may be gone when it is asked about (the web
// view makes and drops windows of its own): Xlib's default handler would end
// the probe, so such a request just fails and the window is passed over.
int ignore_vanished_windows(Display*, XErrorEvent* e) {
  if (e->error_code == BadWindow || e->error_code == BadDrawable) return 0;
  std::fprintf(stderr, "X error %d (request %d)\n", e->error_code, e->request_code);
  std::exit(1);
}

void collect(Display* d, Window w, std::vector<Window>& out) {
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
  for (unsigned int i = 0; i < n; ++i) {
    out.push_back(children[i]);
    collect(d, children[i], out);
  }
  if (children) XFree(children);
}

// The first `longs` values of _NET_WM_ICON (width, height, then ARGB
// pixels), or nothing when the window has no icon.
std::vector<long> icon_property(Display* d, Window w, long longs) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::vector<long> out;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_ICON", False), 0, longs, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data) {
    // Format-32 properties come back as longs, whatever their width.
    const long* v = reinterpret_cast<const long*>(data);
    out.assign(v, v + count);
    XFree(data);
  }
  return out;
}

// The first image of _NET_WM_ICON as "WxH".
std::string icon_of(Display* d, Window w) {
  const std::vector<long> v = icon_property(d, w, 2);
  if (v.size() == 2 && v[0] > 0 && v[1] > 0) return std::to_string(v[0]) + "x" + std::to_string(v[1]);
  return "none";
}

// The whole first image of _NET_WM_ICON, or "none".
std::string icon_pixels_of(Display* d, Window w) {
  // Enough for a 512 x 512 icon; only the first image is read.
  const std::vector<long> v = icon_property(d, w, 2 + 512 * 512);
  if (v.size() < 2 || v[0] <= 0 || v[1] <= 0 || static_cast<unsigned long>(v[0] * v[1]) > v.size() - 2) return "none";
  std::string out = std::to_string(v[0]) + "x" + std::to_string(v[1]) + "\n";
  char hex[9];
  for (long i = 0; i < v[0] * v[1]; ++i) {
    std::snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(v[2 + i]) & 0xffffffffUL);
    out += hex;
  }
  return out;
}

void click_at(Display* d, Window w, int x, int y) {
  int ox = 0, oy = 0;
  Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &ox, &oy, &child);
  XTestFakeMotionEvent(d, -1, ox + x, oy + y, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
}

void click_type(Display* d, Window w, int x, int y, const std::string& letters) {
  for (size_t i = 0; i < letters.size(); ++i) {
    const char name[2] = {letters[i], 0};
    const KeyCode key = XKeysymToKeycode(d, XStringToKeysym(name));
    click_at(d, w, x + static_cast<int>(i), y);
    XTestFakeKeyEvent(d, key, True, CurrentTime);
    XTestFakeKeyEvent(d, key, False, CurrentTime);
    XSync(d, False);
    // The next round starts once this one's events have been read; the page
    // is busy, so they are still on their way into it.
    struct timespec pause{0, 150 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "cannot open display\n");
    return 1;
  }
  XSetErrorHandler(ignore_vanished_windows);
  std::vector<Window> windows;
  collect(d, DefaultRootWindow(d), windows);
  const std::string mode = argv[1];
  int status = mode == "list" ? 0 : 1;
  for (Window w : windows) {
    const std::string title = title_of(d, w);
    if (title.empty()) continue;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) continue;
    if (mode == "list") {
      std::printf("%dx%d %s\n", a.width, a.height, title.c_str());
    } else if (mode == "close" && argc > 2 && title == argv[2]) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = w;
      e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
      e.xclient.format = 32;
      e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
      e.xclient.data.l[1] = CurrentTime;
      XSendEvent(d, w, False, NoEventMask, &e);
      XFlush(d);
      status = 0;
    } else if (mode == "click" && argc > 4 && title == argv[2]) {
      click_at(d, w, std::atoi(argv[3]), std::atoi(argv[4]));
      XSync(d, False);
      status = 0;
      break;
    } else if (mode == "click-type" && argc > 5 && title == argv[2]) {
      click_type(d, w, std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
      status = 0;
      break;
    } else if (mode == "icon" && argc > 2 && title == argv[2]) {
      std::printf("%s\n", icon_of(d, w).c_str());
      status = 0;
    } else if (mode == "icon-pixels" && argc > 2 && title == argv[2]) {
      std::printf("%s\n", icon_pixels_of(d, w).c_str());
      status = 0;
    } else if (mode == "resize" && argc > 4 && title == argv[2]) {
      XResizeWindow(d, w, static_cast<unsigned>(std::atoi(argv[3])), static_cast<unsigned>(std::atoi(argv[4])));
      XSync(d, False);
      status = 0;
    }
  }
  XCloseDisplay(d);
  return status;
}
