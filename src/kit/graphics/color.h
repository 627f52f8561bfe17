#pragma once
// A colour in one of the platform's models: RGB, white level, or a pattern
// made from an image. Components run from 0 to 1.
#include <memory>
#include <optional>
#include <ostream>

namespace kit {

class Image;

class Color {
 public:
  enum class Space { RGB, White, Pattern };

  // Transparent black in the white model (the platform's clear colour).
  Color() : space_(Space::White), r_(0), g_(0), b_(0), a_(0) {}

  static Color rgba(double r, double g, double b, double a = 1.0);
  static Color white(double white, double alpha = 1.0);
  static Color hsb(double hue, double saturation, double brightness, double alpha = 1.0);
  // A colour that tiles the image when it fills an area.
  static Color pattern(std::shared_ptr<const Image> image);

  // Named colours, in the models the platform gives them.
  static Color blackColor() { return white(0); }
  static Color darkGrayColor() { return white(1.0 / 3); }
  static Color lightGrayColor() { return white(2.0 / 3); }
  static Color whiteColor() { return white(1); }
  static Color grayColor() { return white(0.5); }
  static Color clearColor() { return white(0, 0); }
  static Color redColor() { return rgba(1, 0, 0); }
  static Color greenColor() { return rgba(0, 1, 0); }
  static Color blueColor() { return rgba(0, 0, 1); }
  static Color cyanColor() { return rgba(0, 1, 1); }
  static Color yellowColor() { return rgba(1, 1, 0); }
  static Color magentaColor() { return rgba(1, 0, 1); }
  static Color orangeColor() { return rgba(1, 0.5, 0); }
  static Color purpleColor() { return rgba(0.5, 0, 0.5); }
  static Color brownColor() { return rgba(0.6, 0.4, 0.2); }

  Space space() const { return space_; }
  // Components in RGB whatever the model (a pattern reads as clear).
  double red() const { return r_; }
  double green() const { return g_; }
  double blue() const { return b_; }
  double alpha() const { return a_; }

  struct HSBA {
    double hue, saturation, brightness, alpha;
  };
  struct WhiteAlpha {
    double white, alpha;
  };
  // The platform's conversions: hue/saturation/brightness exist for RGB
  // colours, white/alpha for white-model colours; patterns have neither.
  std::optional<HSBA> getHue() const;
  std::optional<WhiteAlpha> getWhite() const;

  Color withAlphaComponent(double alpha) const;
  const std::shared_ptr<const Image>& patternImage() const { return pattern_; }
  bool isClear() const { return space_ != Space::Pattern && a_ <= 0; }

  friend bool operator==(const Color& x, const Color& y);

 private:
  Space space_;
  double r_, g_, b_, a_;
  std::shared_ptr<const Image> pattern_;
};

std::ostream& operator<<(std::ostream& os, const Color& c);

}  // namespace kit
