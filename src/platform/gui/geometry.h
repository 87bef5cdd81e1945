#pragma once
// Positions and sizes in the system's convention: pixels, origin at the bottom-left corner
// of the screen (windows) or of the parent's client area (controls), y growing upwards.
// A window's size includes its frame; the layer takes one frame allowance for every window.

namespace tav::gui {

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  int w = 0;
  int h = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// Border and title bar of a window: its outer size less its client size.
inline constexpr Size kFrameAllowance{8, 34};

// The top edge (Qt, y downwards) of a box of height h whose bottom edge lies y above the
// bottom of an area parentHeight high.
constexpr int toQtY(int parentHeight, int y, int h) { return parentHeight - y - h; }
// The bottom edge (system, y upwards) of a box whose top edge is qtY in that area.
constexpr int fromQtY(int parentHeight, int qtY, int h) { return parentHeight - qtY - h; }

// The desktop's size. Tests may set another one (offscreen screens have their own size);
// an empty size goes back to the primary screen's.
Size desktopSize();
void setDesktopSize(Size s);

}  // namespace tav::gui
