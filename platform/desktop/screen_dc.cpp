/*
 * Lets callers set single screen pixels through a handle, on top of a replaceable screen service.
 * GetDC opens a canvas and keeps it in a list with the screen size of that moment; SetPixel looks
 * the handle up, checks the point against that size and passes it on; ReleaseDC destroys the
 * canvas. The service and the list are statics used without a lock, so calls must not overlap
 * between threads.
 */
#include "platform/desktop/screen_dc.h"

#include <algorithm>
#include <utility>

namespace desktop {
namespace {

std::unique_ptr<ScreenService>& Installed() {
  static std::unique_ptr<ScreenService> service;
  return service;
}

ScreenService& Current() {
  auto& service = Installed();
  // Installing nullptr empties the slot, and the next use then makes a new in-memory screen.
  if (!service) service = std::make_unique<MemoryScreen>(1024, 768);
  return *service;
}

// A canvas and the screen bounds it was opened with.
struct Context {
  std::unique_ptr<ScreenCanvas> canvas;
  int width;
  int height;
};

// The device contexts in use; usually one, so a linear search is the cheapest.
std::vector<Context>& Contexts() {
  static std::vector<Context> contexts;
  return contexts;
}

HDC HandleOf(const Context& context) {
  // The canvas lives on the heap, so its address stays the same when the list grows and moves its
  // entries.
  return reinterpret_cast<HDC>(context.canvas.get());
}

Context* Find(HDC DC) {
  if (DC == nullptr) return nullptr;
  for (auto& context : Contexts())
    if (HandleOf(context) == DC) return &context;
  return nullptr;
}

class MemoryCanvas : public ScreenCanvas {
 public:
  // The screen must outlive the canvas, whose destructor still writes to it.
  explicit MemoryCanvas(MemoryScreen& AScreen) : screen_(AScreen) {}
  ~MemoryCanvas() override { ++screen_.released; }
  void SetPixel(int X, int Y, COLORREF Color) override {
    // Rows lie one after another: on a screen 1024 wide, (5, 2) is at 2 * 1024 + 5 = 2053.
    screen_.pixels[static_cast<std::size_t>(Y) * screen_.width + X] = Color;
    screen_.writes.push_back({X, Y, Color});
  }

 private:
  MemoryScreen& screen_;
};

}  // namespace

std::unique_ptr<ScreenService> InstallScreenService(std::unique_ptr<ScreenService> Service) {
  return std::exchange(Installed(), std::move(Service));
}

MemoryScreen::MemoryScreen(int AWidth, int AHeight, COLORREF Background)
    : width(std::max(AWidth, 0)),
      height(std::max(AHeight, 0)),
      pixels(static_cast<std::size_t>(width) * height, Background) {}

std::unique_ptr<ScreenCanvas> MemoryScreen::Open() {
  if (unavailable) return nullptr;
  ++opened;
  return std::make_unique<MemoryCanvas>(*this);
}

}  // namespace desktop

HDC GetDC(HWND Wnd) {
  if (Wnd != nullptr) return nullptr;  // only the whole screen is drawn on
  auto& screen = desktop::Current();
  const int width = screen.Width();
  const int height = screen.Height();
  auto canvas = screen.Open();
  if (!canvas) return nullptr;
  auto& contexts = desktop::Contexts();
  contexts.push_back({std::move(canvas), width, height});
  return desktop::HandleOf(contexts.back());
}

int ReleaseDC(HWND, HDC DC) {
  auto& contexts = desktop::Contexts();
  const auto it = std::find_if(contexts.begin(), contexts.end(),
                               [DC](const auto& c) { return desktop::HandleOf(c) == DC; });
  if (DC == nullptr || it == contexts.end()) return 0;
  contexts.erase(it);  // the canvas sends what it still holds
  return 1;
}

COLORREF SetPixel(HDC DC, int X, int Y, COLORREF Color) {
  desktop::Context* context = desktop::Find(DC);
  constexpr auto kInvalid = static_cast<COLORREF>(-1);
  if (context == nullptr) return kInvalid;
  if (X < 0 || Y < 0 || X >= context->width || Y >= context->height) return kInvalid;
  // Dropping the top byte keeps a colour that was set from equalling the error value: 0xFFFFFFFF
  // is passed on as 0x00FFFFFF.
  context->canvas->SetPixel(X, Y, Color & 0x00FFFFFFu);
  return Color & 0x00FFFFFFu;
}

int GetSystemMetrics(int Index) {
  switch (Index) {
    case SM_CXSCREEN:
      return desktop::Current().Width();
    case SM_CYSCREEN:
      return desktop::Current().Height();
    default:
      return 0;
  }
}
