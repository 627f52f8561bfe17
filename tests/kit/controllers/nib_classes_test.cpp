/*
 * Feeds small JSON descriptions of views to the nib loader and checks the objects that come back.
 * loadOne turns one object's JSON into a whole nib and returns its first top-level object. The
 * first test runs a table of well-formed objects through per-class checks, and the second runs a
 * table of bad ones and expects an error in the nib domain. The last test adds a class and a
 * property setter to the shared ClassRegistry, which has to happen before JSON naming that class
 * is loaded.
 */
#include <gtest/gtest.h>

#include <functional>

#include "kit/controllers/nib.h"
#include "kit/views/activity_indicator.h"
#include "kit/views/collection_view.h"
#include "kit/views/date_picker.h"
#include "kit/views/page_control.h"
#include "kit/views/picker_view.h"
#include "kit/views/segmented_control.h"
#include "kit/views/switch.h"
#include "kit/views/table_view.h"
#include "kit/views/text_field.h"
#include "kit/views/text_view.h"
#include "kit_test.h"

namespace {

using kit::Value;

class NibClassesTest : public kstest::KitTest {};

// Puts the object's text inside an objects array, so {"class": "Switch"} becomes {"objects":
// [{"class": "Switch"}]}, and loads it without an owner. Null comes back in two cases: the load
// was refused, or the object made is not a T. In the first case the loader's reason is in error.
template <class T>
std::shared_ptr<T> loadOne(const std::string& json, kit::OptError& error) {
  auto nib = kit::NibLoader::loadNib(Value::parse(R"({"objects": [)" + json + "]}"), nullptr, &error);
  if (!nib) return nullptr;
  // The returned pointer shares ownership, so the object outlives the local nib. at(0) throws on
  // an empty list instead of reading past it.
  return std::dynamic_pointer_cast<T>(nib->topLevelObjects.at(0));
}

// One object of each text and list class with the properties screens set.
TEST_F(NibClassesTest, TextAndListClassesAreMadeWithTheirProperties) {
  struct Case {
    const char* name;
    const char* json;
    // Takes the base pointer, so a check first casts to the class it expects. It returns void
    // because the ASSERT macros need that; a failed ASSERT inside a check leaves the check, not
    // the loop that called it.
    std::function<void(const std::shared_ptr<kit::Object>&)> check;
  };
  Case cases[] = {
      {"text field",
       R"({"class": "TextField", "properties": {"frame": [10, 20, 200, 30], "text": "张三", "placeholder": "请输入姓名",
           "font": {"size": 15, "bold": true}, "textColor": "#333333", "textAlignment": "right", "borderStyle": "roundedRect",
           "keyboardType": "numberPad", "returnKeyType": "done", "secureTextEntry": true, "clearButtonMode": "whileEditing",
           "contentVerticalAlignment": "center", "enabled": false}})",
       [](auto o) {
         auto f = std::dynamic_pointer_cast<kit::TextField>(o);
         ASSERT_TRUE(f);
         EXPECT_EQ(f->frame(), kit::Rect(10, 20, 200, 30));
         EXPECT_EQ(f->text(), "张三");
         EXPECT_EQ(f->placeholder(), "请输入姓名");
         EXPECT_DOUBLE_EQ(f->font().pointSize(), 15);
         EXPECT_TRUE(f->font().isBold());
         EXPECT_EQ(f->textAlignment(), kit::TextAlignment::Right);
         EXPECT_EQ(f->borderStyle(), kit::TextBorderStyle::RoundedRect);
         EXPECT_EQ(f->keyboardType(), kit::KeyboardType::NumberPad);
         EXPECT_EQ(f->returnKeyType(), kit::ReturnKeyType::Done);
         EXPECT_TRUE(f->isSecureTextEntry());
         EXPECT_EQ(f->clearButtonMode(), kit::TextFieldViewMode::WhileEditing);
         EXPECT_FALSE(f->isEnabled());
       }},
      {"text view",
       R"({"class": "TextView", "properties": {"text": "备注", "font": 14, "editable": false,
           "textContainerInset": [4, 2, 4, 2], "keyboardType": "default", "returnKeyType": "send"}})",
       [](auto o) {
         auto t = std::dynamic_pointer_cast<kit::TextView>(o);
         ASSERT_TRUE(t);
         EXPECT_EQ(t->text(), "备注");
         // A bare number is accepted as a font and gives its point size, here 14; the text field
         // above uses the object form with size and bold.
         EXPECT_DOUBLE_EQ(t->font().pointSize(), 14);
         EXPECT_FALSE(t->isEditable());
         // The extra parentheses keep the commas inside the braces from splitting the macro's
         // arguments.
         EXPECT_EQ(t->textContainerInset(), (kit::EdgeInsets{4, 2, 4, 2}));
         EXPECT_EQ(t->returnKeyType(), kit::ReturnKeyType::Send);
       }},
      {"scroll view",
       R"({"class": "ScrollView", "properties": {"frame": [0, 0, 320, 200], "contentSize": [640, 200],
           "pagingEnabled": true, "showsHorizontalScrollIndicator": false, "bounces": false}})",
       [](auto o) {
         auto s = std::dynamic_pointer_cast<kit::ScrollView>(o);
         ASSERT_TRUE(s);
         EXPECT_EQ(s->contentSize(), (kit::Size{640, 200}));
         EXPECT_TRUE(s->isPagingEnabled());
         EXPECT_FALSE(s->showsHorizontalScrollIndicator());
         EXPECT_FALSE(s->bounces());
       }},
      {"grouped table",
       R"({"class": "TableView", "style": "grouped", "properties": {"rowHeight": 50, "separatorStyle": "none",
           "allowsSelection": false}})",
       [](auto o) {
         auto t = std::dynamic_pointer_cast<kit::TableView>(o);
         ASSERT_TRUE(t);
         // For tables and cells, style is a key of the object itself, beside properties; the
         // activity indicator below takes its style inside properties.
         EXPECT_EQ(t->style(), kit::TableViewStyle::Grouped);
         EXPECT_DOUBLE_EQ(t->rowHeight(), 50);
         EXPECT_EQ(t->separatorStyle(), kit::TableViewCellSeparatorStyle::None);
         EXPECT_FALSE(t->allowsSelection());
       }},
      {"subtitle cell with a view in its content view",
       R"({"class": "TableViewCell", "style": "subtitle", "properties": {"reuseIdentifier": "plan", "text": "血压",
           "detailText": "每天 8:00", "accessoryType": "disclosureIndicator", "selectionStyle": "none"},
           "subviews": [{"class": "Switch", "tag": 7, "properties": {"on": true}}]})",
       [](auto o) {
         auto c = std::dynamic_pointer_cast<kit::TableViewCell>(o);
         ASSERT_TRUE(c);
         EXPECT_EQ(c->style(), kit::TableViewCellStyle::Subtitle);
         EXPECT_EQ(c->reuseIdentifier(), "plan");
         EXPECT_EQ(c->textLabel()->text(), "血压");
         EXPECT_EQ(c->detailTextLabel()->text(), "每天 8:00");
         EXPECT_EQ(c->accessoryType(), kit::TableViewCellAccessoryType::DisclosureIndicator);
         EXPECT_EQ(c->selectionStyle(), kit::TableViewCellSelectionStyle::None);
         auto sw = std::dynamic_pointer_cast<kit::Switch>(c->viewWithTag(7));
         ASSERT_TRUE(sw);
         // Views listed under a cell's subviews go into its content view, not directly into the
         // cell, yet viewWithTag on the cell still finds them.
         EXPECT_EQ(sw->superview(), c->contentView());
         EXPECT_TRUE(sw->isOn());
       }},
      {"collection view",
       R"({"class": "CollectionView", "properties": {"itemSize": [100, 80], "minimumLineSpacing": 4,
           "sectionInset": [5, 5, 5, 5], "scrollDirection": "horizontal"}})",
       [](auto o) {
         auto c = std::dynamic_pointer_cast<kit::CollectionView>(o);
         ASSERT_TRUE(c);
         // The layout properties are written on the collection view in the JSON but held by its
         // flow layout, so they are read back from there.
         auto flow = std::dynamic_pointer_cast<kit::CollectionViewFlowLayout>(c->collectionViewLayout());
         ASSERT_TRUE(flow);
         EXPECT_EQ(flow->itemSize(), (kit::Size{100, 80}));
         EXPECT_DOUBLE_EQ(flow->minimumLineSpacing(), 4);
         EXPECT_EQ(flow->sectionInset(), (kit::EdgeInsets{5, 5, 5, 5}));
         EXPECT_EQ(flow->scrollDirection(), kit::CollectionViewScrollDirection::Horizontal);
       }},
      {"picker view", R"({"class": "PickerView", "properties": {"showsSelectionIndicator": true}})",
       [](auto o) {
         auto p = std::dynamic_pointer_cast<kit::PickerView>(o);
         ASSERT_TRUE(p);
         EXPECT_TRUE(p->showsSelectionIndicator());
       }},
      {"date picker", R"({"class": "DatePicker", "properties": {"datePickerMode": "time", "minuteInterval": 5}})",
       [](auto o) {
         auto d = std::dynamic_pointer_cast<kit::DatePicker>(o);
         ASSERT_TRUE(d);
         EXPECT_EQ(d->datePickerMode(), kit::DatePickerMode::Time);
         EXPECT_EQ(d->minuteInterval(), 5);
       }},
      {"segmented control",
       R"({"class": "SegmentedControl", "properties": {"segments": ["男", "女"], "selectedSegmentIndex": 1}})",
       [](auto o) {
         auto s = std::dynamic_pointer_cast<kit::SegmentedControl>(o);
         ASSERT_TRUE(s);
         EXPECT_EQ(s->numberOfSegments(), 2u);
         EXPECT_EQ(s->titleForSegmentAtIndex(0), "男");
         EXPECT_EQ(s->selectedSegmentIndex(), 1);
       }},
      {"page control",
       R"({"class": "PageControl", "properties": {"numberOfPages": 4, "currentPage": 2, "hidesForSinglePage": true}})",
       [](auto o) {
         auto p = std::dynamic_pointer_cast<kit::PageControl>(o);
         ASSERT_TRUE(p);
         EXPECT_EQ(p->numberOfPages(), 4);
         EXPECT_EQ(p->currentPage(), 2);
         EXPECT_TRUE(p->hidesForSinglePage());
       }},
      {"activity indicator",
       R"({"class": "ActivityIndicatorView", "properties": {"style": "gray", "hidesWhenStopped": false, "animating": true}})",
       [](auto o) {
         auto a = std::dynamic_pointer_cast<kit::ActivityIndicatorView>(o);
         ASSERT_TRUE(a);
         EXPECT_EQ(a->activityIndicatorViewStyle(), kit::ActivityIndicatorViewStyle::Gray);
         EXPECT_FALSE(a->hidesWhenStopped());
         EXPECT_TRUE(a->isAnimating());
         // Ends the animation that the nib started, before the object goes out of scope at the end
         // of the loop pass.
         a->stopAnimating();
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    kit::OptError error;
    auto object = loadOne<kit::Object>(c.json, error);
    // Checked before the object so that a refused load prints its reason. A failure here ends the
    // whole test, so later cases are not run.
    ASSERT_FALSE(error) << error->failureReason;
    ASSERT_TRUE(object);
    c.check(object);
  }
}

// The cases cover different kinds of refusal: an unknown enum string, a value of the wrong type,
// two inset numbers where four are needed, index 4 with a single segment, a text field's property
// on a Switch, sections on a plain View, and a Label where a table section expects a cell. A bad
// value fails the whole load; it is not skipped.
TEST_F(NibClassesTest, BadValuesForTheNewPropertiesAreRefused) {
  const char* cases[] = {
      R"({"class": "TextField", "properties": {"keyboardType": "hexPad"}})",
      R"({"class": "TextField", "properties": {"placeholder": 3}})",
      R"({"class": "TextView", "properties": {"textContainerInset": [1, 2]}})",
      R"({"class": "SegmentedControl", "properties": {"segments": ["男"], "selectedSegmentIndex": 4}})",
      R"({"class": "TableView", "properties": {"rowHeight": "tall"}})",
      R"({"class": "Switch", "properties": {"placeholder": "x"}})",
      R"({"class": "View", "sections": []})",
      R"({"class": "TableView", "sections": [{"cells": [{"class": "Label"}]}]})",
  };
  for (auto json : cases) {
    SCOPED_TRACE(json);
    kit::OptError error;
    EXPECT_FALSE(loadOne<kit::Object>(json, error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, kit::kNibErrorDomain);
  }
}

// An application class registers itself, with a setter for its own property.
class CountedInput : public kit::TextView {
 public:
  // Starts at 0, so the 140 checked later shows that the registered setter ran.
  size_t maxLength = 0;
};

TEST_F(NibClassesTest, ApplicationClassesRegisterThemselvesAndTheirProperties) {
  auto& registry = kit::ClassRegistry::shared();
  registry.registerClass<CountedInput>("CountedInput");
  // The setter reports whether it took the property: true after storing it, false for another
  // class, another key or an unsuitable value. It returns false for text and font, and the checks
  // at the end show that they are still applied.
  registry.registerProperties([](kit::Object& o, const std::string& key, const Value& v, kit::NibContext&) {
    auto* input = dynamic_cast<CountedInput*>(&o);
    // A string, a fraction or a negative number is not an unsigned number, so the conversion to
    // size_t below sees whole numbers from 0 up.
    if (!input || key != "maxLength" || !v.is_number_unsigned()) return false;
    input->maxLength = v.get<size_t>();
    return true;
  });
  kit::OptError error;
  auto input = loadOne<CountedInput>(
      R"({"class": "CountedInput", "properties": {"maxLength": 140, "text": "每天散步", "font": 13}})", error);
  // input is also null when the object made is of another class, and then error may be empty, so
  // the reason is read only if there is one.
  ASSERT_TRUE(input) << (error ? error->failureReason : "");
  EXPECT_EQ(input->maxLength, 140u);
  // The kit class's own properties still apply to the subclass.
  EXPECT_EQ(input->text(), "每天散步");
  EXPECT_DOUBLE_EQ(input->font().pointSize(), 13);
}

}  // namespace
