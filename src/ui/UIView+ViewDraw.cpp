/*
 * Styles view layers and builds buttons, text fields and labels from plain parameters. Both button
 * factories go through makeButton, and the four text-field factories go through finishTextField,
 * so a change in either helper reaches all of its callers. The configuration block runs last for
 * buttons and labels and can override what was set before it. For text fields it runs before the
 * inset is made, so the inset follows the height the block leaves.
 */
#include "kit/graphics/image.h"
#include "ui/DigitsTextField.h"
#include "ui/KSNoneCallOutMenuTextField.h"
#include "ui/NumericalInputTextField.h"
#include "ui/UIView+ViewDraw.h"
#include "ui/color/UIColor+Addition.h"

namespace UIViewViewDraw {

namespace {

// The empty name is caught here, so no lookup is made for a state without an image.
kit::ImagePtr imageFor(const std::string& name) { return name.empty() ? nullptr : kit::Image::imageNamed(name); }

// Shared body of the two button factories; the background flag decides which pair of image setters
// is used. The configuration block is left to the callers, which run it on the finished button.
std::shared_ptr<kit::Button> makeButton(kit::Point origin, std::weak_ptr<kit::Object> target, const std::string& title,
                                        kit::Control::Action action, const std::string& normal,
                                        const std::string& selected, const std::string& highlighted, bool background) {
  auto button = kit::Button::buttonWithType(kit::ButtonType::Custom);
  kit::ImagePtr normalImage = imageFor(normal);
  // The size comes from the normal image alone, not from the title or the other images. Without a
  // normal image the button is 0 by 0 until the configuration block or the caller gives it a
  // frame.
  button->setFrame({origin, normalImage ? normalImage->size() : kit::Size{}});
  // An empty action binds nothing, so the target is then unused.
  if (action) button->addTarget(std::move(target), std::move(action), kit::ControlEventTouchUpInside);
  // The image is taken by value, which lets normalImage be passed here after its size was read.
  auto set = [&](kit::ImagePtr img, unsigned state) {
    if (background) button->setBackgroundImage(std::move(img), state);
    else button->setImage(std::move(img), state);
  };
  set(normalImage, kit::ControlStateNormal);
  set(imageFor(selected), kit::ControlStateSelected);
  set(imageFor(highlighted), kit::ControlStateHighlighted);
  button->setTitle(title, kit::ControlStateNormal);
  return button;
}

// The shared steps of the text-field factories on a field already made.
template <class Field>
std::shared_ptr<Field> finishTextField(std::shared_ptr<Field> field, double textCapDistance,
                                       const std::string& placeHolder, kit::TextAlignment textAlignment,
                                       const TextFieldConfigBlock& configBlock) {
  // These settings come before the block, which may replace them. The block sees the field as a
  // plain kit::TextField, while the factory still returns the concrete type.
  field->setPlaceholder(placeHolder);
  field->setContentVerticalAlignment(kit::ContentVerticalAlignment::Center);
  field->setTextAlignment(textAlignment);
  if (configBlock) configBlock(field);
  // Built after the block so that its height is current: a field made 40 high and set to 44 by the
  // block gets an inset 44 high.
  auto inset = std::make_shared<kit::Label>(kit::Rect{0, 0, textCapDistance, field->frame().size.height});
  // The side is chosen by the parameter, not read back from the field, so an alignment changed in
  // the block does not move the inset. A left or right view the block set on that same side is
  // replaced.
  if (textAlignment == kit::TextAlignment::Left) {
    field->setLeftView(inset);
    field->setLeftViewMode(kit::TextFieldViewMode::Always);
  } else if (textAlignment == kit::TextAlignment::Right) {
    field->setRightView(inset);
    field->setRightViewMode(kit::TextFieldViewMode::Always);
  }
  return field;
}

}  // namespace

// Dividing by 255.0 keeps the result fractional, about 0.906; with integers, 231 / 255 would be 0.
kit::Color commonBackGroundColor() { return kit::Color::rgba(231 / 255.0, 231 / 255.0, 231 / 255.0, 1); }

void drawCommonBackGroundColor(kit::View& view) { view.setBackgroundColor(commonBackGroundColor()); }

// A zero offset centres the shadow, so it spreads evenly on all sides instead of falling to one.
void drawCommonShadow(kit::View& view) {
  auto& layer = *view.layer();
  layer.setShadowOpacity(1.0);
  layer.setShadowColor(kit::Color::blackColor());
  layer.setShadowOffset({0, 0});
  layer.setShadowRadius(3.0);
}

// Fixed values for the general form below: width 1.0, light gray, corner radius 3.0.
void drawCommonBorderStyle(kit::View& view) {
  drawBorderStyleWithBorderWidth(view, 1.0, kit::Color::lightGrayColor(), 3.0);
}

void drawBorderStyleWithBorderWidth(kit::View& view, double borderWidth, const kit::Color& borderColor,
                                    double cornerRadius) {
  auto& layer = *view.layer();
  layer.setBorderWidth(borderWidth);
  layer.setBorderColor(borderColor);
  layer.setCornerRadius(cornerRadius);
  // Clips the content to the rounded corners; without it a subview could still paint over them.
  layer.setMasksToBounds(true);
}

// Unlike drawBorderStyleWithBorderWidth, this leaves the corner radius and the clipping as they
// were.
void drawBorderColor(kit::View& view, const kit::Color& color, double width) {
  view.layer()->setBorderColor(color);
  view.layer()->setBorderWidth(width);
}

void drawRandomBorderColorWithWidth(kit::View& view, double width) {
  drawBorderColor(view, UIColorAddition::brightRandomColor(), width);
}

std::shared_ptr<kit::Button> buttonWithOriginNoramlImageName(kit::Point origin, std::weak_ptr<kit::Object> target,
                                                             const std::string& title, kit::Control::Action action,
                                                             const std::string& noramlImageName,
                                                             const std::string& selectedImageName,
                                                             const std::string& highlightedImageName,
                                                             const ButtonConfigBlock& configBlock) {
  auto button = makeButton(origin, std::move(target), title, std::move(action), noramlImageName, selectedImageName,
                           highlightedImageName, false);
  if (configBlock) configBlock(button);
  return button;
}

std::shared_ptr<kit::Button> buttonWithOriginNoramlBKImageName(kit::Point origin, std::weak_ptr<kit::Object> target,
                                                               const std::string& title, kit::Control::Action action,
                                                               const std::string& noramlBKImageName,
                                                               const std::string& selectedBKImageName,
                                                               const std::string& highlightedBKImageName,
                                                               const ButtonConfigBlock& configBlock) {
  // The final true sends all three images to the background setter; the other steps match the
  // plain image factory.
  auto button = makeButton(origin, std::move(target), title, std::move(action), noramlBKImageName, selectedBKImageName,
                           highlightedBKImageName, true);
  if (configBlock) configBlock(button);
  return button;
}

std::shared_ptr<kit::TextField> textFieldWithFrame(const kit::Rect& frame, double textCapDistance,
                                                   const std::string& placeHolder, kit::TextAlignment textAlignment,
                                                   const TextFieldConfigBlock& configBlock) {
  return finishTextField(std::make_shared<kit::TextField>(frame), textCapDistance, placeHolder, textAlignment,
                         configBlock);
}

std::shared_ptr<DigitsTextField> digitsTextFieldWithFrame(const kit::Rect& frame, double textCapDistance,
                                                          const std::string& placeHolder,
                                                          kit::TextAlignment textAlignment,
                                                          const TextFieldConfigBlock& configBlock) {
  return finishTextField(std::make_shared<DigitsTextField>(frame), textCapDistance, placeHolder, textAlignment,
                         configBlock);
}

std::shared_ptr<KSNoneCallOutMenuTextField> noneCallTextFieldWithFrame(const kit::Rect& frame, double textCapDistance,
                                                                       const std::string& placeHolder,
                                                                       kit::TextAlignment textAlignment,
                                                                       const TextFieldConfigBlock& configBlock) {
  return finishTextField(KSNoneCallOutMenuTextField::initWithFrame(frame), textCapDistance, placeHolder, textAlignment,
                         configBlock);
}

std::shared_ptr<NumericalInputTextField> numericalInputOnlyTextFieldWithFrame(
    const kit::Rect& frame, double textCapDistance, const std::string& inputTextTitle, const std::string& placeHolder,
    kit::TextAlignment textAlignment, const TextFieldConfigBlock& configBlock) {
  auto field = NumericalInputTextField::initWithFrame(frame);
  // Set before the shared steps, so the configuration block runs with the title in place and can
  // change it.
  field->setInputTitle(inputTextTitle);
  return finishTextField(field, textCapDistance, placeHolder, textAlignment, configBlock);
}

std::shared_ptr<kit::Label> labelWithFrame(const kit::Rect& frame, const std::string& textString,
                                           const kit::Font& textFont, const kit::Color& textColor, bool shouldSizeToFit,
                                           const LabelConfigBlock& configBlock) {
  auto label = std::make_shared<kit::Label>(frame);
  label->setBackgroundColor(kit::Color::clearColor());
  label->setTextColor(textColor);
  label->setText(textString);
  label->setFont(textFont);
  // Zero lifts the line limit. Text, font and this setting must precede the measuring below, since
  // the fitted size depends on them.
  label->setNumberOfLines(0);
  if (shouldSizeToFit) {
    // The current frame size is the limit offered for fitting, so the width passed in governs
    // where the text wraps.
    kit::Size fits = label->sizeThatFits(label->frame().size);
    label->setFrame({label->frame().origin, fits});
  }
  // Runs after the fitting, so a block that changes the text or font must also resize the label if
  // it should still fit.
  if (configBlock) configBlock(label);
  return label;
}

}  // namespace UIViewViewDraw
