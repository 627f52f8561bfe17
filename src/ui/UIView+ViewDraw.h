#pragma once
// The common look (background, border, shadow) and the factories screens
// are built from in code. A factory returns the new control without adding
// it to any view, after calling the configuration block once with it.
#include <functional>
#include <memory>
#include <string>

#include "kit/graphics/color.h"
#include "kit/graphics/font.h"
#include "kit/views/button.h"
#include "kit/views/label.h"
#include "kit/views/text_field.h"
#include "kit/views/view.h"

class DigitsTextField;
class KSNoneCallOutMenuTextField;
class NumericalInputTextField;

namespace UIViewViewDraw {

// Red, green and blue 231/255.
kit::Color commonBackGroundColor();

void drawCommonBackGroundColor(kit::View& view);
void drawCommonShadow(kit::View& view);
void drawCommonBorderStyle(kit::View& view);
void drawBorderStyleWithBorderWidth(kit::View& view, double borderWidth, const kit::Color& borderColor,
                                    double cornerRadius);
void drawBorderColor(kit::View& view, const kit::Color& color, double width);
void drawRandomBorderColorWithWidth(kit::View& view, double width);

using ButtonConfigBlock = std::function<void(const std::shared_ptr<kit::Button>&)>;
using LabelConfigBlock = std::function<void(const std::shared_ptr<kit::Label>&)>;
using TextFieldConfigBlock = std::function<void(const std::shared_ptr<kit::TextField>&)>;

// A custom button the size of the normal-state image, at the origin, with
// the three images for normal, selected and highlighted and the title for
// normal; the action is bound to touch-up-inside. An empty name is no image.
std::shared_ptr<kit::Button> buttonWithOriginNoramlImageName(kit::Point origin, std::weak_ptr<kit::Object> target,
                                                             const std::string& title, kit::Control::Action action,
                                                             const std::string& noramlImageName,
                                                             const std::string& selectedImageName,
                                                             const std::string& highlightedImageName,
                                                             const ButtonConfigBlock& configBlock);
// The same with the three images as background images.
std::shared_ptr<kit::Button> buttonWithOriginNoramlBKImageName(kit::Point origin, std::weak_ptr<kit::Object> target,
                                                               const std::string& title, kit::Control::Action action,
                                                               const std::string& noramlBKImageName,
                                                               const std::string& selectedBKImageName,
                                                               const std::string& highlightedBKImageName,
                                                               const ButtonConfigBlock& configBlock);

// Text fields with the placeholder, centred vertically, the alignment given;
// after the block, an empty inset view `textCapDistance` wide and as high
// as the field becomes the left view (left alignment) or the right view
// (right alignment), always shown; other alignments get no inset.
std::shared_ptr<kit::TextField> textFieldWithFrame(const kit::Rect& frame, double textCapDistance,
                                                   const std::string& placeHolder, kit::TextAlignment textAlignment,
                                                   const TextFieldConfigBlock& configBlock);
// A phone number's or a code's field (DigitsTextField).
std::shared_ptr<DigitsTextField> digitsTextFieldWithFrame(const kit::Rect& frame, double textCapDistance,
                                                          const std::string& placeHolder,
                                                          kit::TextAlignment textAlignment,
                                                          const TextFieldConfigBlock& configBlock);
std::shared_ptr<KSNoneCallOutMenuTextField> noneCallTextFieldWithFrame(const kit::Rect& frame, double textCapDistance,
                                                                       const std::string& placeHolder,
                                                                       kit::TextAlignment textAlignment,
                                                                       const TextFieldConfigBlock& configBlock);
std::shared_ptr<NumericalInputTextField> numericalInputOnlyTextFieldWithFrame(
    const kit::Rect& frame, double textCapDistance, const std::string& inputTextTitle, const std::string& placeHolder,
    kit::TextAlignment textAlignment, const TextFieldConfigBlock& configBlock);

// A clear label of as many lines as needed; with shouldSizeToFit it takes
// the size its text needs within the frame's width, keeping its origin.
std::shared_ptr<kit::Label> labelWithFrame(const kit::Rect& frame, const std::string& textString,
                                           const kit::Font& textFont, const kit::Color& textColor, bool shouldSizeToFit,
                                           const LabelConfigBlock& configBlock);

}  // namespace UIViewViewDraw
