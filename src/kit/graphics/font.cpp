/*
 * Builds one shared pango context around a single font file and answers font metrics from it. The
 * first call that needs the context runs system(), which finds the file, fills a private
 * fontconfig set and creates the font map; later calls reuse it. Font itself holds just a size and
 * a bold flag, and becomes a pango description when something is measured. Measured results are
 * kept for each pair of size and weight.
 */
#include "kit/graphics/font.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <stdexcept>

namespace kit {

namespace {

constexpr const char* kFamily = "WenQuanYi Micro Hei";

// Gives an empty string when neither the fixed path nor fontconfig knows the font; the FontSystem
// constructor turns that into an exception.
std::string findFontFile() {
  // The Debian location first; else ask the system's fontconfig.
  const char* debian = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
  if (std::filesystem::exists(debian)) return debian;
  std::string found;
  if (FcConfig* sys = FcInitLoadConfigAndFonts()) {
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(kFamily));
    FcObjectSet* os = FcObjectSetBuild(FC_FILE, FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(sys, pat, os);
    if (set) {
      for (int i = 0; i < set->nfont && found.empty(); ++i) {
        FcChar8* file = nullptr;
        // The string belongs to the pattern in the set, so it is copied into found before the set
        // is destroyed.
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
          found = reinterpret_cast<char*>(file);
      }
      FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    FcConfigDestroy(sys);
  }
  return found;
}

// Fontconfig rules of the private set: everything maps to the one family,
// and bold is synthesised (the font has only a regular face).
constexpr const char* kConfig = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <match target="pattern"><edit name="family" mode="assign" binding="strong"><string>WenQuanYi Micro Hei</string></edit></match>
  <match target="font">
    <test name="weight" compare="less_eq"><const>medium</const></test>
    <test target="pattern" name="weight" compare="more"><const>medium</const></test>
    <edit name="embolden" mode="assign"><bool>true</bool></edit>
    <edit name="weight" mode="assign"><const>bold</const></edit>
  </match>
  <match target="font">
    <edit name="hinting" mode="assign"><bool>false</bool></edit>
    <edit name="hintstyle" mode="assign"><const>hintnone</const></edit>
    <edit name="antialias" mode="assign"><bool>true</bool></edit>
    <edit name="rgba" mode="assign"><const>none</const></edit>
  </match>
</fontconfig>
)";

struct FontSystem {
  PangoFontMap* map = nullptr;
  PangoContext* context = nullptr;
  std::string file;

  // The order matters: the rules and the file go into the config before its fonts are built, and
  // the map gets the config before a context is made from it.
  FontSystem() {
    file = findFontFile();
    if (file.empty()) throw std::runtime_error("WenQuanYi Micro Hei is not installed (fonts-wqy-microhei)");
    FcConfig* config = FcConfigCreate();
    FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kConfig), FcTrue);
    FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()));
    FcConfigBuildFonts(config);
    map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
    FcConfigDestroy(config);  // the font map holds its own reference
    // At 72 dots per inch a point is one device unit, so point sizes and the absolute sizes of
    // makeDescription() agree.
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72.0);
    context = pango_font_map_create_context(map);
    cairo_font_options_t* opts = cairo_font_options_create();
    cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
    // Unhinted metrics and unrounded glyph positions keep fractional advances, so text widths
    // scale smoothly with the font size.
    cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, opts);
    cairo_font_options_destroy(opts);
    pango_cairo_context_set_resolution(context, 72.0);
    pango_context_set_round_glyph_positions(context, FALSE);
    PangoLanguage* lang = pango_language_from_string("zh-cn");
    pango_context_set_language(context, lang);
  }
};

FontSystem& system() {
  // Built on first use. If the constructor throws, the static stays unbuilt and the next call
  // tries again.
  static FontSystem s;
  return s;
}

struct Metrics {
  double ascent, descent;
};

// Asks pango once for each size and weight, then answers from the map, which has no lock and so
// shares the context's one-thread rule. Entries are never dropped, as the font behind them does
// not change.
Metrics metricsFor(const Font& f) {
  static std::map<std::pair<double, bool>, Metrics> cache;
  auto key = std::make_pair(f.pointSize(), f.isBold());
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  PangoFontDescription* desc = f.makeDescription();
  PangoFontMetrics* m = pango_context_get_metrics(system().context, desc, nullptr);
  // Pango counts in 1/1024 of a unit: 17408 becomes 17.0. Both values are distances from the
  // baseline, so descent is normally positive here.
  Metrics out{pango_font_metrics_get_ascent(m) / double(PANGO_SCALE),
              pango_font_metrics_get_descent(m) / double(PANGO_SCALE)};
  pango_font_metrics_unref(m);
  pango_font_description_free(desc);
  cache[key] = out;
  return out;
}

}  // namespace

PangoFontDescription* Font::makeDescription() const {
  PangoFontDescription* d = pango_font_description_new();
  // The static form keeps the pointer without copying, which holds because kFamily lives as long
  // as the program.
  pango_font_description_set_family_static(d, kFamily);
  pango_font_description_set_weight(d, bold_ ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  // An absolute size is in device units and skips the resolution: 17 points give 17408. A negative
  // size becomes 0.
  pango_font_description_set_absolute_size(d, std::max(0.0, size_) * PANGO_SCALE);
  return d;
}

double Font::ascender() const { return metricsFor(*this).ascent; }
double Font::descender() const { return -metricsFor(*this).descent; }
double Font::lineHeight() const {
  // Adds the two distances, not descender(), whose sign is turned: ascent 16 and descent 4 give
  // 20, while descender() is -4.
  Metrics m = metricsFor(*this);
  return m.ascent + m.descent;
}

std::ostream& operator<<(std::ostream& os, const Font& f) {
  return os << (f.isBold() ? "bold " : "") << f.pointSize() << "pt";
}

namespace fonts {
std::string fontFile() { return system().file; }
PangoContext* context() { return system().context; }
}  // namespace fonts

}  // namespace kit
