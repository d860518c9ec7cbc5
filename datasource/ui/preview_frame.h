// PreviewFrame: the picture of the last preview scan of the whole feed area, shown through the
// current adjustments, with the scan area drawn on it as a rectangle the user drags, zoom and
// scrolling, a grid, and the size lines of the page it sits on.
//
// Coordinates: the client area at zoom 1 shows 4.17 x 10.00 inches (417 x 1000 hundredths);
// the area lives in the scan settings as Left, Top, Right, Bottom in hundredths of an inch.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "datasource/ui/bitmap_file.h"
#include "datasource/ui/canvas.h"
#include "datasource/ui/dialog_model.h"
#include "datasource/ui/ruler.h"
#include "datasource/ui/ui_context.h"

namespace dunmere {

inline constexpr int kFieldWidth = 417;    // hundredths of an inch at zoom 1
inline constexpr int kFieldHeight = 1000;  // hundredths of an inch at zoom 1
inline constexpr int kAreaChangedCommand = 730;
inline constexpr int kPreviewFrameId = 890;

enum class ScrollRequest { kLineUp, kLineDown, kPageUp, kPageDown, kThumbPosition, kOther };

struct ScrollBar {
  int max = 0;  // range 0..max
  int position = 0;
};

class PreviewFrame {
 public:
  PreviewFrame(UiContext& context, int clientWidth, int clientHeight);
  ~PreviewFrame();

  // Window creation: loads the preview image, empties the scroll ranges, zoom 1, scroll 0.
  void create();
  void attach(Ruler* horizontal, Ruler* vertical, ControlState* unitCorner,
              ControlState* pixelColour, ControlState* widthLine, ControlState* heightLine,
              ControlState* imageSizeLine);
  void setSize(int clientWidth, int clientHeight);
  void setUnit(bool inches);
  void setMode(int mode);  // 0 zoom, 1 area rectangle
  // What a change of the page needs brought up to date.
  enum class Redraw {
    SizeLinesAndImage,         // size lines, render, repaint
    SizeLines,                 // the size lines alone
    Image,                     // render, repaint
    SizeLinesImageAndTracker,  // size lines, render, tracker from the area, repaint
    SizeLinesAndTracker,       // size lines, tracker from the area, repaint
    Reload,                    // zoom 1 at the origin, image reloaded, everything redrawn
    Repaint,                   // the window alone
  };
  void redraw(Redraw what);

  // Events from the view, in client pixels.
  void onScroll(bool vertical, ScrollRequest request, int thumbPosition = 0);
  void onLeftButtonDown(int x, int y);
  void onLeftButtonDoubleClick(int x, int y);
  void onLeftButtonUp(int x, int y);
  void onRightButtonDown(int x, int y);
  void onRightButtonDoubleClick(int x, int y);
  void onMouseMove(int x, int y);
  // A command of the paper-size pop-up (1196..1199).
  void onMenuCommand(int command);
  // The cursor the frame wants at a point (set-cursor message).
  [[nodiscard]] UiCursor cursorAt(int x, int y) const;

  // The window as it is on screen: the rendered picture, grid and edges, then the area
  // rectangle and its handles. A window of a denser display (scale above 1, its size the
  // client's times the scale) gets them drawn at its own device pixels.
  void paint(Canvas& window);
  [[nodiscard]] const Canvas& memoryImage() const { return memory_; }

  // Sent to the page after every change of the area.
  std::function<void()> onAreaChanged;
  // The pop-up the right button opens (menu items and the click point); the view shows it and
  // answers with onMenuCommand.
  std::function<void(const std::vector<MenuItem>&, int x, int y)> onPopupMenu;

  [[nodiscard]] int zoom() const { return zoom_; }
  [[nodiscard]] int mode() const { return mode_; }
  [[nodiscard]] int scrollX() const { return scrollX_; }
  [[nodiscard]] int scrollY() const { return scrollY_; }
  [[nodiscard]] const ScrollBar& horizontalBar() const { return hBar_; }
  [[nodiscard]] const ScrollBar& verticalBar() const { return vBar_; }
  [[nodiscard]] bool imageLoaded() const { return imageLoaded_; }
  [[nodiscard]] bool grayImage() const { return grayImage_; }
  [[nodiscard]] bool inches() const { return inches_; }
  [[nodiscard]] const PixelRect& trackerRect() const { return tracker_; }
  [[nodiscard]] int clientWidth() const { return width_; }
  [[nodiscard]] int clientHeight() const { return height_; }
  [[nodiscard]] int renders() const { return renders_; }
  [[nodiscard]] int repaints() const { return repaints_; }
  [[nodiscard]] UiCursor classCursor() const { return classCursor_; }
  [[nodiscard]] PixelRect pictureRect() const { return {0, 0, pictureWidth_, pictureHeight_}; }
  // The area rectangle in client pixels as painted (X0, Y0, X1, Y1).
  [[nodiscard]] PixelRect areaPixels() const;

  // The three 256-entry tables the picture is shown through (blue, green, red order of use:
  // index 0 red, 1 green, 2 blue).
  [[nodiscard]] const std::array<std::array<uint8_t, 256>, 3>& tables() const { return tables_; }

 private:
  void loadImage();
  void render();
  // Picture, grid and edges of the client area onto a canvas of its size at the canvas's scale.
  void drawField(Canvas& target) const;
  void buildTables();
  void fillRenderBuffer();
  void updateSizeLines();
  void updateRulers();
  void trackerFromArea();
  void zoomStep(int delta);
  void areaFromPixels(int x0, int y0, int x1, int y1);
  void finishAreaChange(bool resized);
  [[nodiscard]] int dotsPerInch();
  enum class Hit {
    kNone,
    kTopLeft,
    kTopRight,
    kBottomRight,
    kBottomLeft,
    kTop,
    kRight,
    kBottom,
    kLeft,
    kInside
  };
  [[nodiscard]] Hit hitTest(int x, int y) const;
  void clampToClip(int& x, int& y) const;

  UiContext& context_;
  Ruler* hRuler_ = nullptr;
  Ruler* vRuler_ = nullptr;
  ControlState* unitCorner_ = nullptr;
  ControlState* pixelColour_ = nullptr;
  ControlState* widthLine_ = nullptr;
  ControlState* heightLine_ = nullptr;
  ControlState* imageSizeLine_ = nullptr;

  std::unique_ptr<TBitmapFile> image_;
  bool imageLoaded_ = false;
  const uint8_t* imageBits_ = nullptr;
  int imageWidth_ = 0;
  int imageHeight_ = 0;
  bool imageTopDown_ = false;
  std::vector<uint8_t> renderBuffer_;
  BitmapInfoHeader renderHeader_{};
  bool grayImage_ = false;
  std::array<std::array<uint8_t, 256>, 3> tables_{};

  int16_t zoom_ = 1;
  int16_t mode_ = 1;
  int16_t scrollX_ = 0;
  int16_t scrollY_ = 0;
  ScrollBar hBar_;
  ScrollBar vBar_;
  bool inches_ = true;
  UiCursor classCursor_ = UiCursor::kArrow;

  // Dragging a new rectangle, or moving/resizing the tracker.
  bool dragging_ = false;
  int startX_ = 0, startY_ = 0, endX_ = 0, endY_ = 0;
  Hit tracking_ = Hit::kNone;
  PixelRect trackStart_{};
  bool clipping_ = false;
  PixelRect clip_{};
  int16_t savedTop_ = 0, savedBottom_ = 0, savedRight_ = 0, savedLeft_ = 0;

  Canvas memory_;
  bool memoryReady_ = false;
  PixelRect tracker_{};
  int width_;
  int height_;
  int pictureWidth_ = 0;
  int pictureHeight_ = 0;
  PixelRect pictureSource_{};  // the part of the picture shown, in its pixels
  int renders_ = 0;
  int repaints_ = 0;
};

}  // namespace dunmere
