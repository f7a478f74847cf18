// Captures the panel window's area on the X display as fast as it can, from a click until the
// first card is drawn, judges every frame (frame_verdict.h) and saves them: the frames as PNG
// files, numbered by the frame where each first appeared (a frame equal to the one before it is
// not saved again), and index.txt with every frame's time since the click, verdict and file.
//
//   frame_capture pixel X Y
//     prints the colour of the root window at X, Y as the X server stores it (#RRGGBB).
//   frame_capture capture OUTDIR TITLE BACKGROUND CARD SECONDS -- COMMAND...
//     runs COMMAND (the click) and captures the area of the mapped top-level window named TITLE
//     until a frame shows the content, or SECONDS have passed. BACKGROUND and CARD are colours
//     as `pixel` prints them. Exit status: 0 when every frame was the background, the loading
//     page or the content; 1 when any frame was anything else; 2 when no content was seen in
//     time or the capture failed.
//
// The frames are read from the root window (what the screen shows, as a user sees it, whatever
// the window's own depth), through shared memory (MIT-SHM) when the server offers it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/image.h"
#include "frame_verdict.h"
#include "trayicon/png_encode.h"

namespace {

using vantrel::RgbaImage;
using vantrel::bench::FrameKind;
using vantrel::bench::FrameKindName;
using vantrel::bench::FrameVerdict;
using vantrel::bench::JudgeFrame;
using vantrel::bench::PagePalette;
using Clock = std::chrono::steady_clock;

constexpr auto kInterval = std::chrono::milliseconds(2);  // between two captures

int IgnoreXError(Display*, XErrorEvent*) { return 0; }  // a window gone between two calls

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct ImageDeleter {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

// Reads areas of the root window into RGBA pictures: through one shared-memory image per size
// when the server has MIT-SHM, else with XGetImage.
class RootReader {
 public:
  explicit RootReader(Display* display)
      : display_(display),
        root_(DefaultRootWindow(display)),
        visual_(DefaultVisual(display, DefaultScreen(display))),
        depth_(DefaultDepth(display, DefaultScreen(display))),
        shm_(XShmQueryExtension(display) == True) {}
  ~RootReader() { Release(); }
  RootReader(const RootReader&) = delete;
  RootReader& operator=(const RootReader&) = delete;

  bool Supported() const {
    return visual_->red_mask == 0xff0000 && visual_->green_mask == 0xff00 &&
           visual_->blue_mask == 0xff;
  }

  std::optional<RgbaImage> Read(const Rect& area) {
    XImage* image = nullptr;
    if (shm_) {
      if (!(area.width == size_.width && area.height == size_.height)) Attach(area);
      if (image_ != nullptr &&
          XShmGetImage(display_, root_, image_, area.x, area.y, AllPlanes) == True) {
        image = image_;
      }
    }
    std::unique_ptr<XImage, ImageDeleter> owned;
    if (image == nullptr) {
      owned.reset(
          XGetImage(display_, root_, area.x, area.y, area.width, area.height, AllPlanes, ZPixmap));
      image = owned.get();
    }
    if (image == nullptr) return std::nullopt;
    RgbaImage out{area.width, area.height, {}};
    out.pixels.resize(static_cast<std::size_t>(area.width) * area.height * 4);
    std::uint8_t* to = out.pixels.data();
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
    for (int y = 0; y < area.height; ++y) {
      const char* row = image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line;
      for (int x = 0; x < area.width; ++x) {
        std::uint32_t word = 0;
        if (direct) std::memcpy(&word, row + x * 4, 4);
        const unsigned long pixel = direct ? word : XGetPixel(image, x, y);
        *to++ = (pixel >> 16) & 0xff;
        *to++ = (pixel >> 8) & 0xff;
        *to++ = pixel & 0xff;
        *to++ = 0xff;
      }
    }
    return out;
  }

 private:
  void Attach(const Rect& area) {
    Release();
    size_ = area;
    image_ = XShmCreateImage(display_, visual_, depth_, ZPixmap, nullptr, &segment_, area.width,
                             area.height);
    if (image_ == nullptr) return;
    segment_.shmid =
        shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * image_->height,
               IPC_CREAT | 0600);
    if (segment_.shmid < 0) {
      XDestroyImage(image_);
      image_ = nullptr;
      return;
    }
    segment_.shmaddr = image_->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
    segment_.readOnly = False;
    XShmAttach(display_, &segment_);
    XSync(display_, False);
    shmctl(segment_.shmid, IPC_RMID, nullptr);  // gone once both sides detach
  }
  void Release() {
    if (image_ == nullptr) return;
    XShmDetach(display_, &segment_);
    XDestroyImage(image_);  // does not free the shared data
    shmdt(segment_.shmaddr);
    image_ = nullptr;
    size_ = {};
  }

  Display* const display_;
  const Window root_;
  Visual* const visual_;
  const int depth_;
  const bool shm_;
  XShmSegmentInfo segment_{};
  XImage* image_ = nullptr;
  Rect size_;
};

// The window's title: its _NET_WM_NAME (UTF-8, as GTK sets it), else its WM_NAME.
bool HasName(Display* display, Window window, const std::string& title) {
  const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* value = nullptr;
  if (XGetWindowProperty(display, window, net_wm_name, 0, 256, False, utf8, &type, &format, &count,
                         &after, &value) == Success &&
      value != nullptr) {
    const bool same = type == utf8 && format == 8 &&
                      title == std::string(reinterpret_cast<const char*>(value), count);
    XFree(value);
    return same;
  }
  char* name = nullptr;
  if (XFetchName(display, window, &name) == 0 || name == nullptr) return false;
  const bool same = title == name;
  XFree(name);
  return same;
}

bool Viewable(Display* display, Window window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, window, &attributes) != 0 &&
         attributes.map_state == IsViewable;
}

// A mapped window named `title` among the root's children and theirs (a window manager puts
// each top-level window in a frame of its own; GTK's hidden group leader has the same name).
std::optional<Window> FindNamed(Display* display, Window parent, const std::string& title,
                                int depth) {
  Window root_return, parent_return, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, parent, &root_return, &parent_return, &children, &count) == 0) {
    return std::nullopt;
  }
  std::optional<Window> found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    if (HasName(display, children[i], title) && Viewable(display, children[i])) {
      found = children[i];
    } else if (depth > 1) {
      found = FindNamed(display, children[i], title, depth - 1);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// The window's area on the screen, cut to the screen, if it is mapped.
std::optional<Rect> ShownArea(Display* display, Window window) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0 ||
      attributes.map_state != IsViewable) {
    return std::nullopt;
  }
  int x = 0, y = 0;
  Window child;
  if (XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child) ==
      False) {
    return std::nullopt;
  }
  const int screen_width = DisplayWidth(display, DefaultScreen(display));
  const int screen_height = DisplayHeight(display, DefaultScreen(display));
  Rect area{std::max(x, 0), std::max(y, 0), 0, 0};
  area.width = std::min(x + attributes.width, screen_width) - area.x;
  area.height = std::min(y + attributes.height, screen_height) - area.y;
  if (area.width <= 0 || area.height <= 0) return std::nullopt;
  return area;
}

std::optional<std::uint32_t> ParseColour(const std::string& text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str() + 1, &end, 16);
  if (end != text.c_str() + 7) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

struct Frame {
  double ms = 0;  // since the click
  Rect area;
  FrameVerdict verdict;
  std::size_t picture = 0;  // index into the saved pictures
  int number = 0;
};

int PrintPixel(Display* display, int x, int y) {
  RootReader reader(display);
  if (!reader.Supported()) {
    std::fprintf(stderr, "frame_capture: the screen's visual is not 8 bits a channel\n");
    return 2;
  }
  const std::optional<RgbaImage> image = reader.Read({x, y, 1, 1});
  if (!image) return 2;
  std::printf("#%02X%02X%02X\n", image->pixels[0], image->pixels[1], image->pixels[2]);
  return 0;
}

int Capture(Display* display, const std::string& out, const std::string& title,
            const PagePalette& palette, double seconds, char** command) {
  RootReader reader(display);
  if (!reader.Supported()) {
    std::fprintf(stderr, "frame_capture: the screen's visual is not 8 bits a channel\n");
    return 2;
  }
  if (vantrel::Err err = vantrel::MakeDirs(out, 0755)) {
    std::fprintf(stderr, "frame_capture: %s\n", err->message().c_str());
    return 2;
  }
  const Clock::time_point click = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execvp(command[0], command);
    _exit(127);
  }
  const auto since_click = [&] {
    return std::chrono::duration<double, std::milli>(Clock::now() - click).count();
  };
  const Clock::time_point deadline =
      click + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));

  std::optional<Window> window;
  std::optional<double> mapped_ms;
  std::vector<RgbaImage> pictures;
  std::vector<Frame> frames;
  bool content = false;
  int click_status = -1;
  while (!content && Clock::now() < deadline) {
    if (click_status < 0) {
      int status = 0;
      if (waitpid(child, &status, WNOHANG) == child) {
        click_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      }
    }
    if (!window) window = FindNamed(display, DefaultRootWindow(display), title, 3);
    const std::optional<Rect> area = window ? ShownArea(display, *window) : std::nullopt;
    if (!area) {
      std::this_thread::sleep_for(kInterval);
      continue;
    }
    const double ms = since_click();
    if (!mapped_ms) mapped_ms = ms;
    std::optional<RgbaImage> image = reader.Read(*area);
    if (!image) continue;
    Frame frame{ms, *area, {}, pictures.size(), static_cast<int>(frames.size()) + 1};
    if (!pictures.empty() && pictures.back() == *image) {
      frame.picture = pictures.size() - 1;
      frame.verdict = frames.back().verdict;  // the same picture, the same verdict
    } else {
      frame.verdict = JudgeFrame(*image, palette);
      pictures.push_back(std::move(*image));
    }
    content = frame.verdict.kind == FrameKind::kContent;
    frames.push_back(std::move(frame));
    if (!content) std::this_thread::sleep_for(kInterval);
  }
  if (click_status < 0) {
    int status = 0;
    waitpid(child, &status, 0);
    click_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }

  // The pictures, each named by the first frame that showed it.
  std::vector<std::string> names(pictures.size());
  for (const Frame& frame : frames) {
    if (!names[frame.picture].empty()) continue;
    char name[32];
    std::snprintf(name, sizeof name, "%04d.png", frame.number);
    names[frame.picture] = name;
    auto png = vantrel::trayicon::EncodePng(pictures[frame.picture]);
    if (!png.ok()) {
      std::fprintf(stderr, "frame_capture: %s\n", png.error().message().c_str());
      return 2;
    }
    std::ofstream(out + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()),
               static_cast<std::streamsize>(png->size()));
  }
  std::ofstream index(out + "/index.txt");
  index << "# frame, ms since the click, verdict, picture, area x,y wxh, what the judge counted\n";
  index << "# page background #" << std::hex << palette.background << ", card #" << palette.card
        << std::dec << "; window " << title << " first mapped at "
        << (mapped_ms ? std::to_string(*mapped_ms) + " ms" : std::string("never")) << "\n";
  int counts[4] = {0, 0, 0, 0};
  std::string others;  // runs of equal frames judged "other": when, which picture, how many
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const Frame& frame = frames[i];
    char line[160];
    std::snprintf(line, sizeof line, "%04d %9.1f %-10s %s %d,%d %dx%d ", frame.number, frame.ms,
                  FrameKindName(frame.verdict.kind), names[frame.picture].c_str(), frame.area.x,
                  frame.area.y, frame.area.width, frame.area.height);
    index << line << frame.verdict.why << "\n";
    ++counts[static_cast<int>(frame.verdict.kind)];
    if (frame.verdict.kind != FrameKind::kOther) continue;
    const bool run_starts = i == 0 || frames[i - 1].picture != frame.picture;
    const bool run_ends = i + 1 == frames.size() || frames[i + 1].picture != frame.picture;
    if (run_starts) run_start = i;
    if (run_ends) {
      char run[128];
      std::snprintf(run, sizeof run, "\n  %.0f-%.0f ms: %s, %zu frames, %s", frames[run_start].ms,
                    frame.ms, names[frame.picture].c_str(), i - run_start + 1,
                    frame.verdict.why.c_str());
      others += run;
    }
  }
  std::printf(
      "frames %zu (%zu pictures): background %d, loading %d, content %d, other %d;"
      " mapped at %.0f ms; content at %s; click command status %d\n",
      frames.size(), pictures.size(), counts[0], counts[1], counts[2], counts[3],
      mapped_ms.value_or(-1),
      content ? (std::to_string(static_cast<long>(frames.back().ms)) + " ms").c_str() : "never",
      click_status);
  if (!others.empty()) std::printf("other frames:%s\n", others.c_str());
  if (counts[3] > 0) return 1;
  return content && click_status == 0 ? 0 : 2;
}

int Usage() {
  std::fprintf(stderr,
               "usage: frame_capture pixel X Y\n"
               "       frame_capture capture OUTDIR TITLE BACKGROUND CARD SECONDS -- COMMAND...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  if (!display) {
    std::fprintf(stderr, "frame_capture: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(IgnoreXError);
  if (mode == "pixel" && argc == 4) {
    return PrintPixel(display.get(), std::atoi(argv[2]), std::atoi(argv[3]));
  }
  if (mode == "capture" && argc >= 10 && std::string(argv[7]) == "--") {
    const auto background = ParseColour(argv[4]);
    const auto card = ParseColour(argv[5]);
    if (!background || !card) return Usage();
    return Capture(display.get(), argv[2], argv[3], PagePalette{*background, *card},
                   std::atof(argv[6]), argv + 8);
  }
  return Usage();
}
