#pragma once
// A label of marked-up text: <font size=14 color='#808080'>…</font>, <b>,
// <i>, <u>, <p>…</p> paragraphs, <br> line breaks and <a href='…'> links,
// laid out, measured and drawn with pango. A tap on a link tells the
// delegate the link's target. Unknown tags are dropped and their text kept.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/graphics/color.h"
#include "kit/graphics/font.h"
#include "kit/graphics/text.h"
#include "kit/views/view.h"

typedef struct _PangoLayout PangoLayout;

namespace kit {

class RichTextLabel;

class RichTextLabelDelegate {
 public:
  virtual ~RichTextLabelDelegate() = default;
  virtual void richTextLabelDidSelectLinkWithURL(RichTextLabel& label, const std::string& url) {
    (void)label, (void)url;
  }
};

// The markup read into plain text and styled runs (byte ranges of the text).
struct RichText {
  struct Run {
    size_t begin = 0, end = 0;
    std::optional<double> size;
    std::optional<Color> color;
    bool bold = false, italic = false, underline = false;
    std::shared_ptr<const std::string> link;  // shared by every run inside one link
  };
  struct Link {
    size_t begin = 0, end = 0;
    std::string url;
    std::string text;
  };
  // A paragraph with its own alignment (<p align=…>).
  struct Paragraph {
    size_t begin = 0, end = 0;
    TextAlignment alignment = TextAlignment::Left;
  };
  std::string text;
  std::vector<Run> runs;
  std::vector<Link> links;
  std::vector<Paragraph> paragraphs;

  static RichText parse(const std::string& markup);
};

// Text to put inside markup (of this label or an HTML page) as it stands:
// "&", "<", ">" and both quotes become entities, so outside text cannot open
// or close tags or attributes.
std::string escapeMarkup(std::string_view text);

class RichTextLabel : public View {
 public:
  explicit RichTextLabel(const Rect& frame = {});
  ~RichTextLabel() override;

  const std::string& text() const { return markup_; }
  void setText(std::string markup);
  // The text without its markup.
  const std::string& plainText() const { return rich_.text; }
  const std::vector<RichText::Link>& links() const { return rich_.links; }

  // The look of text no tag changes.
  Font font() const { return font_; }
  void setFont(const Font& f);
  Color textColor() const { return textColor_; }
  void setTextColor(const Color& c) {
    textColor_ = c;
    invalidate();
  }
  // How lines sit across the label's width.
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a) {
    alignment_ = a;
    invalidate();
  }
  double lineSpacing() const { return lineSpacing_; }
  void setLineSpacing(double s) {
    lineSpacing_ = s;
    invalidate();
  }

  void setDelegate(std::weak_ptr<RichTextLabelDelegate> d) { delegate_ = std::move(d); }

  // The size the text needs at the label's width (no wrapping when the
  // width is 0), in whole points.
  Size optimumSize() const;
  Size sizeThatFits(Size size) const override;
  // Where a link's first line lies, in the label's coordinates.
  std::optional<Rect> frameOfLink(size_t index) const;
  // The link under a point, if any.
  std::optional<size_t> linkAtPoint(Point p) const;

  void drawRect(Canvas& canvas, const Rect& rect) override;
  void touchesBegan(const Touches& touches) override;
  void touchesEnded(const Touches& touches) override;
  void touchesCancelled(const Touches& touches) override;
  // With links, taps are the label's, as a control's are: an ancestor's
  // single-tap recognizer does not take them.
  bool blocksGestureRecognizerOfAncestor(const GestureRecognizer& recognizer) const override;
  void setFrame(const Rect& frame) override;

 private:
  void invalidate();
  PangoLayout* layoutFor(double width) const;
  // With aligned paragraphs the layout is left-aligned and each line is
  // moved across by its paragraph's alignment: the move of every line.
  std::vector<double> lineShifts(PangoLayout* layout, double width) const;
  double shiftOfLineWithIndex(PangoLayout* layout, int index) const;

  std::string markup_;
  RichText rich_;
  Font font_ = Font::systemFontOfSize(15);
  Color textColor_ = Color::blackColor();
  double lineSpacing_ = 0;
  TextAlignment alignment_ = TextAlignment::Left;
  std::weak_ptr<RichTextLabelDelegate> delegate_;
  std::optional<size_t> pressedLink_;
  mutable PangoLayout* layout_ = nullptr;
  mutable double layoutWidth_ = -1;
};

}  // namespace kit
