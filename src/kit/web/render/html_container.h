#pragma once
// The document container litehtml draws through: fonts and text from the
// private pango font set, boxes, borders and images through cairo, in CSS
// pixels (one pixel is one point). Images come from the bundle (for pages
// whose base is the bundle folder) or through the HTTP client; their owner
// hears when one arrives.
#include <litehtml.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/graphics/geometry.h"
#include "kit/graphics/image.h"

typedef struct _cairo cairo_t;

namespace kit {

class HtmlContainer : public litehtml::document_container {
 public:
  struct Callbacks {
    // A link was tapped: the address as the page wrote it.
    std::function<void(const std::string& href)> anchorClicked;
    // A remote image is wanted (the owner fetches it and calls imageLoaded).
    std::function<void(const std::string& url)> fetchImage;
  };

  explicit HtmlContainer(Callbacks callbacks);
  virtual ~HtmlContainer();
  HtmlContainer(const HtmlContainer&) = delete;
  HtmlContainer& operator=(const HtmlContainer&) = delete;

  // The page's base address (from the load, or the page's own <base>).
  void setBaseURL(const std::string& base) { base_ = base; }
  const std::string& baseURL() const { return base_; }
  // The folder relative file references may reach (the bundle's resources);
  // file references outside it load nothing.
  void setFileRoot(std::string root) { fileRoot_ = std::move(root); }
  // The viewport litehtml lays out in, in CSS pixels.
  void setViewport(Size size) { viewport_ = size; }
  // What the root background fills beyond the document's own size.
  void setCanvasSize(Size size) { canvasSize_ = size; }
  const std::string& caption() const { return caption_; }

  // An address resolved against the base, or empty when it cannot be.
  std::string resolve(const std::string& src, const std::string& base = {}) const;
  // A fetched remote image (nullptr when it failed); one answered again (a
  // larger decode) replaces the one held, and a failed second answer keeps it.
  void imageLoaded(const std::string& url, ImagePtr image);
  // The remote image held for an address, if any.
  ImagePtr loadedImage(const std::string& url) const;
  // Remote images asked for and not yet answered.
  size_t pendingImages() const { return pending_; }
  size_t requestedImages() const { return requested_; }
  void forgetImages();
  // litehtml's clips reach the context drawn on between these two.
  void beginDrawing(cairo_t* cr);
  void endDrawing();

  // --- litehtml::document_container ---
  litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight, litehtml::font_style italic,
                                 unsigned int decoration, litehtml::font_metrics* fm) override;
  void delete_font(litehtml::uint_ptr hFont) override;
  int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) override;
  void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                 litehtml::web_color color, const litehtml::position& pos) override;
  int pt_to_px(int pt) const override;
  int get_default_font_size() const override;
  const litehtml::tchar_t* get_default_font_name() const override;
  void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
  void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool redraw_on_ready) override;
  void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) override;
  void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override;
  void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& draw_pos,
                    bool root) override;
  void set_caption(const litehtml::tchar_t* caption) override;
  void set_base_url(const litehtml::tchar_t* base_url) override;
  void link(const std::shared_ptr<litehtml::document>& doc, const litehtml::element::ptr& el) override;
  void on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr& el) override;
  void set_cursor(const litehtml::tchar_t* cursor) override;
  void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override;
  // Words end where a text view's line may break, not before each ideograph:
  // closing punctuation stays with the character before it.
  void split_text(const char* text, const std::function<void(const litehtml::tchar_t*)>& on_word,
                  const std::function<void(const litehtml::tchar_t*)>& on_space) override;
  void import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) override;
  void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& bdr_radius, bool valid_x,
                bool valid_y) override;
  void del_clip() override;
  void get_client_rect(litehtml::position& client) const override;
  std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t* tag_name,
                                                    const litehtml::string_map& attributes,
                                                    const std::shared_ptr<litehtml::document>& doc) override;
  void get_media_features(litehtml::media_features& media) const override;
  void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;

 private:
  struct FontEntry;
  // The image for an address: loaded from the bundle at once, or asked for.
  ImagePtr imageFor(const std::string& src, const std::string& base);
  // A file address inside the file root, as a path; empty otherwise.
  std::string bundlePath(const std::string& resolved) const;

  Callbacks callbacks_;
  std::string base_;
  std::string fileRoot_;
  std::string caption_;
  Size viewport_{320, 568};
  Size canvasSize_;
  std::map<litehtml::uint_ptr, std::unique_ptr<FontEntry>> fonts_;
  litehtml::uint_ptr nextFont_ = 1;
  // Resolved address -> image (nullptr: asked for, or failed).
  std::map<std::string, ImagePtr> images_;
  size_t pending_ = 0;
  size_t requested_ = 0;
  cairo_t* drawing_ = nullptr;
  int clipDepth_ = 0;
};

}  // namespace kit
