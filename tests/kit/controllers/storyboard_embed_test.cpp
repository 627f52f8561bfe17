/*
 * Tests that a view marked "embed" in a storyboard receives another scene's controller as a child.
 * The storyboards are JSON texts inside the tests, and the two controller classes are registered
 * by name before any of them is read. Instantiating a controller creates no children yet; loading
 * its view does, and this is also when a wrong scene name comes to light. The child class logs its
 * callbacks and the parent counts its children, so the tests can check the order of events as well
 * as the result.
 */
#include <gtest/gtest.h>

#include "kit/controllers/storyboard.h"
#include "kit/views/label.h"
#include "kit_test.h"

namespace {

// Records what it hears as an embedded child.
class EmbeddedPage : public kit::ViewController {
 public:
  void viewDidLoad() override { log.push_back("load " + title()); }
  void willMoveToParentViewController(kit::ViewController* parent) override {
    log.push_back(std::string("will ") + (parent ? parent->title() : "none"));
  }
  void didMoveToParentViewController(kit::ViewController* parent) override {
    log.push_back(std::string("did ") + (parent ? parent->title() : "none"));
  }
  // All three callbacks write to this one list, so the place of "load" between "will" and "did"
  // tells when the view was loaded.
  std::vector<std::string> log;
};

class Holder : public kit::ViewController {
 public:
  Holder() {
    bindOutlet("containerView1", containerView1);
    bindOutlet("containerView2", containerView2);
  }
  // The count is taken inside viewDidLoad, so it shows whether the children were already there at
  // that moment and not merely afterwards.
  void viewDidLoad() override { childrenAtLoad = childViewControllers().size(); }
  kit::ViewPtr containerView1, containerView2;
  size_t childrenAtLoad = 0;
};

class StoryboardEmbedTest : public kstest::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    kit::ClassRegistry::shared().registerClass<EmbeddedPage>("EmbeddedPage");
    kit::ClassRegistry::shared().registerClass<Holder>("Holder");
  }
  std::shared_ptr<kit::Storyboard> load(const std::string& text) {
    kit::OptError error;
    auto sb = kit::Storyboard::storyboardWithData(kit::Value::parse(text), &error);
    EXPECT_TRUE(sb) << error->failureReason;
    return sb;
  }
};

TEST_F(StoryboardEmbedTest, ContainerViewsGetTheirScenesAsChildrenInFileOrder) {
  // The container for "second" stands before the one for "first", while the scenes themselves are
  // listed the other way round. The children therefore show which of the two orders counts: that
  // of the containers.
  auto sb = load(R"({
    "initialScene": "home",
    "scenes": [
      { "id": "home", "controller": { "class": "Holder", "properties": { "title": "问卷" } },
        "view": { "class": "View", "properties": { "frame": [0, 0, 320, 400] }, "subviews": [
          { "class": "View", "outlet": "containerView2", "embed": "second",
            "properties": { "frame": [0, 200, 320, 200] } },
          { "class": "View", "outlet": "containerView1", "embed": "first",
            "properties": { "frame": [0, 0, 320, 200] } } ] } },
      { "id": "first", "controller": { "class": "EmbeddedPage", "properties": { "title": "一" } },
        "view": { "class": "View", "subviews": [ { "class": "Label", "properties": { "text": "第一页" } } ] } },
      { "id": "second", "controller": { "class": "EmbeddedPage", "properties": { "title": "二" } } } ] })");
  ASSERT_TRUE(sb);
  auto home = std::dynamic_pointer_cast<Holder>(sb->instantiateInitialViewController());
  ASSERT_TRUE(home);
  EXPECT_TRUE(home->childViewControllers().empty()) << "children come with the view";
  home->loadViewIfNeeded();
  EXPECT_FALSE(home->viewLoadError());
  EXPECT_EQ(home->childrenAtLoad, 2u);
  ASSERT_EQ(home->childViewControllers().size(), 2u);
  // Child 0 is "second", because its container comes first among the subviews.
  auto second = std::dynamic_pointer_cast<EmbeddedPage>(home->childViewControllers()[0]);
  auto first = std::dynamic_pointer_cast<EmbeddedPage>(home->childViewControllers()[1]);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->title(), "二");
  EXPECT_EQ(first->view()->superview(), home->containerView1);
  EXPECT_EQ(second->view()->superview(), home->containerView2);
  EXPECT_EQ(first->view()->frame(), (kit::Rect{0, 0, 320, 200}));
  // The child's view is loaded after it is told of its parent and before the move is reported as
  // done.
  EXPECT_EQ(first->log, (std::vector<std::string>{"will 问卷", "load 一", "did 问卷"}));
  // The child's view follows its container's size.
  home->containerView1->setFrame({0, 0, 300, 150});
  // The child's frame is read on the next line, so the layout that resizes it has to run now.
  home->containerView1->layoutIfNeeded();
  EXPECT_EQ(first->view()->frame(), (kit::Rect{0, 0, 300, 150}));
}

TEST_F(StoryboardEmbedTest, AnUnknownOrSelfEmbeddedSceneIsAnError) {
  for (const char* embed : {"nowhere", "loop"}) {
    // With "nowhere" the name matches no scene; with "loop" the scene would contain itself, and
    // loading it would have no end. Both texts parse, so load() succeeds for both.
    auto sb = load(std::string(R"({ "initialScene": "loop", "scenes": [
      { "id": "loop", "controller": { "class": "Holder" },
        "view": { "class": "View", "subviews": [ { "class": "View", "embed": ")") +
                   embed + R"(" } ] } } ] })");
    ASSERT_TRUE(sb);
    auto vc = sb->instantiateInitialViewController();
    ASSERT_TRUE(vc);
    // The captured text is dropped and only keeps the test output quiet. Each capture has to be
    // ended before the next round, since GoogleTest allows one at a time.
    testing::internal::CaptureStderr();
    vc->loadViewIfNeeded();
    testing::internal::GetCapturedStderr();
    // Instantiation succeeded above, so the mistake is reported by the view's loading and not
    // earlier.
    ASSERT_TRUE(vc->viewLoadError()) << embed;
  }
}

}  // namespace
