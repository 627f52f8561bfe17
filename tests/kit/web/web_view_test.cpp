#include "kit/web/web_view.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <optional>
#include <sstream>
#include <thread>

#include "kit/components/remote_image.h"
#include "kit/foundation/bundle.h"
#include "kit/graphics/canvas.h"
#include "kit/net/http_client.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/window.h"
#include "kit/web/page_session.h"
#include "kit/web/render/page_script.h"
#include "kit/web/script/worker_wire.h"
#include "kit/web/worker_pool.h"
#include "resident_memory.h"
#include "server/dead_hosts.h"
#include "server/fake_server.h"
#include "ui/golden.h"
#include "ui/image_bytes.h"
#include "ui/recording_url_opener.h"
#include "ui/ui_driver.h"
#include "ui/window_test.h"

namespace {

using namespace kit;

// What the web view told its delegate, in order.
struct RecordingDelegate : WebViewDelegate {
  std::vector<std::string> events;
  std::vector<double> progress;
  std::vector<std::pair<std::string, WebViewNavigationType>> asked;
  std::vector<Error> errors;
  bool allow = true;

  bool webViewShouldStartLoadWithRequest(WebView&, const URL& url, WebViewNavigationType type) override {
    asked.emplace_back(url.absoluteString(), type);
    events.push_back("should " + url.absoluteString());
    return allow;
  }
  void webViewDidStartLoad(WebView&) override { events.push_back("start"); }
  void webViewDidFinishLoad(WebView&) override { events.push_back("finish"); }
  void webViewDidFailLoadWithError(WebView&, const Error& e) override {
    events.push_back("fail");
    errors.push_back(e);
  }
  void webViewDidUpdateProgress(WebView&, double p) override { progress.push_back(p); }
};

std::string bundleBase() { return "file://" + Bundle::mainBundle()->resourcePath().string() + "/"; }

// An advice page as the records build it: a level-3 result heading, then a
// level-4 heading and a grey paragraph per advice item.
const char* kAdviceHTML =
    "<h3>检测结果：血压偏高</h3>"
    "<h4>饮食建议</h4><p><font size=\"4\" color=\"#555555\">少盐少油，多吃蔬菜水果，每日食盐不超过6克。</font></p>"
    "<h4>运动建议</h4><p id=\"p\"><font size=\"4\" "
    "color=\"#555555\">每周至少五次、每次三十分钟的快走或慢跑。</font></p>";

class WebViewTest : public kstest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    window->setBackgroundColor(Color::whiteColor());
    web = std::make_shared<WebView>(Rect{0, 0, 320, 300});
    delegate = std::make_shared<RecordingDelegate>();
    web->setDelegate(delegate);
    window->addSubview(web);
  }
  void TearDown() override {
    web.reset();
    WindowTest::TearDown();
  }
  void loadHTML(const std::string& html, const std::string& base = bundleBase()) {
    web->loadHTMLString(html, URL::withString(base));
    runUntilIdle();
  }
  // After the page's worker sent the frame that shows what was asked.
  Color pixel(double x, double y) {
    runUntilIdle();
    auto image = snapshotView(*window, 2);
    return image->pixelAt(static_cast<int>(x * 2), static_cast<int>(y * 2));
  }

  std::shared_ptr<WebView> web;
  std::shared_ptr<RecordingDelegate> delegate;
};

TEST_F(WebViewTest, AnAdvicePageShowsItsChineseHeadingsAndGreyParagraphs) {
  loadHTML(kAdviceHTML);
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"should " + bundleBase(), "start", "finish"}));
  EXPECT_FALSE(web->isLoading());
  EXPECT_GT(web->pageSize().height, 150);
  EXPECT_TRUE(kstest::matchesGolden(*snapshotView(*web, 2), "tests/kit/web/golden/advice_page.png", {16, 60}));
}

// The font shows "℃" blank; the page draws it as labels do, as "°C".
TEST_F(WebViewTest, ACharacterTheFontShowsBlankIsDrawnAsTheRestOfKitDrawsIt) {
  auto render = [&](const std::string& text) {
    loadHTML("<p>" + text + "</p>");
    return snapshotView(*web, 2);
  };
  auto inked = [](const Image& image) {
    int n = 0;
    for (int y = 0; y < image.pixelHeight(); ++y)
      for (int x = 0; x < image.pixelWidth(); ++x) n += image.pixelAt(x, y).red() < 0.5;
    return n;
  };
  const auto sign = render("本次体温 36.7 ℃，体温正常。");
  const auto form = render("本次体温 36.7 °C，体温正常。");
  const auto none = render("本次体温 36.7 ，体温正常。");
  EXPECT_TRUE(kstest::matchesGolden(*sign, "tests/kit/web/golden/degree_sign.png", {16, 20}));
  EXPECT_EQ(inked(*sign), inked(*form));
  EXPECT_GT(inked(*sign), inked(*none) + 40);
}

// Five ideographs fit a line of the paragraph: a closing mark after the
// fifth takes the fifth along to the next line, as an opening mark before
// it does, so no line starts with "。" or ends with "（".
TEST_F(WebViewTest, PunctuationStaysWithItsCharacterAcrossLineBreaks) {
  struct Case {
    const char* text;
    bool fifthOnFirstLine;
  } cases[] = {
      {"一二三四五六", true},
      {"一二三四五。六", false},
      {"一二三四五，六", false},
      {"一二三四（五）", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    loadHTML(
        std::string("<body style=\"margin:0\"><p style=\"margin:0;width:101px;font-size:20px;line-height:20px\">") +
        c.text + "</p></body>");
    auto image = snapshotView(*web, 2);
    auto inked = [&](int cell, int line) {
      int n = 0;
      for (int y = line * 40; y < line * 40 + 40; ++y)
        for (int x = cell * 40; x < cell * 40 + 40; ++x) n += image->pixelAt(x, y).red() < 0.5;
      return n > 0;
    };
    EXPECT_TRUE(inked(0, 0));
    EXPECT_TRUE(inked(3, 0));
    EXPECT_EQ(inked(4, 0), c.fifthOnFirstLine);
    EXPECT_TRUE(inked(0, 1));
  }
}

}  // namespace

namespace {

// A plan-like page: bundle images, a list, a table and a rounded box.
const char* kPlanHTML =
    "<html><head><title>第3周计划</title><style>"
    "body{margin:10px;font-size:14px;color:#333}"
    ".box{border:1px solid #2aca6b;border-radius:6px;padding:6px;background:#f0fff4}"
    "td{border-bottom:1px solid #ccc;padding:4px}"
    "</style></head><body>"
    "<img src=\"images/app_logo@2x.png\" width=\"60\" height=\"60\" style=\"float:left;margin-right:8px\">"
    "<h4 style=\"margin:0 0 6px\">第3周 干预计划</h4><p style=\"margin:0\">坚持每天测量血压并记录。</p>"
    "<div style=\"clear:both\"></div>"
    "<ul><li>早餐：燕麦粥、鸡蛋</li><li>午餐：清蒸鱼、青菜</li></ul>"
    "<table><tr><td>周一</td><td>快走 30 分钟</td></tr><tr><td>周三</td><td>慢跑 20 分钟</td></tr></table>"
    "<div class=\"box\">本周目标：收缩压低于 <b>140</b> mmHg。<a href=\"detail.html\">查看详情</a></div>"
    "</body></html>";

TEST_F(WebViewTest, APlanPageShowsBundleImagesListsTablesAndItsTitle) {
  loadHTML(kPlanHTML);
  EXPECT_EQ(web->pageTitle(), "第3周计划");
  EXPECT_TRUE(kstest::matchesGolden(*snapshotView(*web, 2), "tests/kit/web/golden/plan_page.png", {16, 60}));
}

TEST_F(WebViewTest, RelativeReferencesReachOnlyFilesOfTheBundle) {
  auto heightWith = [&](const std::string& src, const std::string& base) {
    loadHTML("<body style=\"margin:0\"><img style=\"display:block\" src=\"" + src + "\"></body>", base);
    return web->pageSize().height;
  };
  std::string source = std::filesystem::current_path().string();
  double inside = heightWith("images/app_logo@2x.png", bundleBase());
  EXPECT_GT(inside, 50);
  // A picture of the source tree outside the resources folder.
  EXPECT_LT(heightWith("../tests/kit/web/golden/advice_page.png", bundleBase()), 10);
  EXPECT_LT(heightWith("advice_page.png", "file://" + source + "/tests/kit/web/golden/"), 10);
  EXPECT_LT(heightWith("file://" + source + "/tests/kit/web/golden/advice_page.png", bundleBase()), 10);
  // Without a base, a relative reference reaches nothing.
  web->loadHTMLString("<body style=\"margin:0\"><img style=\"display:block\" src=\"images/app_logo@2x.png\"></body>",
                      std::nullopt);
  runUntilIdle();
  EXPECT_LT(web->pageSize().height, 10);
}

// The scripts the application runs after a load change what is drawn.
TEST_F(WebViewTest, PageScriptsChangeBackgroundTextColourAndSelection) {
  web->setBackgroundColor(Color::clearColor());
  window->setBackgroundColor(Color::rgba(1, 0, 0));
  loadHTML(std::string("<body style=\"background-color:#ffffff\">") +
           "<h3>检测结果：血压偏高</h3><p id=\"p\" style=\"color:#c0c0c0\">请按时复查血压。</p></body>");
  EXPECT_EQ(pixel(300, 290), Color::rgba(1, 1, 1));
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.body.style.backgroundColor='transparent'"),
            "transparent");
  EXPECT_EQ(pixel(300, 290), Color::rgba(1, 0, 0));  // the window shows through

  window->setBackgroundColor(Color::whiteColor());
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.documentElement.style.webkitUserSelect='none';"),
            "none");
  web->stringByEvaluatingJavaScriptFromString("document.body.style.backgroundColor=\"#2aca6b\"");
  web->stringByEvaluatingJavaScriptFromString("document.getElementById(\"p\").style.color=\"#101010\"");
  EXPECT_EQ(pixel(300, 290), Color::rgba(0x2a / 255.0, 0xca / 255.0, 0x6b / 255.0));
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.body.style.backgroundColor"), "#2aca6b");
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.documentElement.style.webkitUserSelect"), "none");
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.getElementById('p').style.color"), "#101010");
  EXPECT_TRUE(kstest::matchesGolden(*snapshotView(*web, 2), "tests/kit/web/golden/advice_page_scripted.png", {16, 60}));
}

TEST_F(WebViewTest, ScriptsReadTheSmallDocumentAndFailQuietly) {
  loadHTML(std::string("<html><head><title>建议</title></head><body>") + kAdviceHTML + "</body></html>");
  struct Case {
    const char* script;
    const char* result;
  } cases[] = {
      {"document.title", "建议"},
      {"document.getElementsByTagName('h4').length", "2"},
      {"document.getElementsByTagName('H4')[1].textContent", "运动建议"},
      {"document.getElementsByTagName('p')[0].style.color='#101010'; document.getElementsByTagName('p')[0].style.color",
       "#101010"},
      {"document.getElementById('p').tagName", "P"},
      {"document.getElementById('missing')", ""},
      {"1 + 2", "3"},
      {"var n = 5; n * 2", "10"},
      {"n", "5"},                                               // globals live as long as the page
      {"document.body.style.backgroundColor=transparent", ""},  // a ReferenceError
      {"this is not a script", ""},
      {"throw new Error('x')", ""},
      {"undefined", ""},
      {"null", ""},
      {"typeof XMLHttpRequest + typeof setTimeout + typeof window", "undefinedundefinedundefined"},
  };
  for (const Case& c : cases) EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString(c.script), c.result) << c.script;
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.body.style.backgroundColor"), "");
  // A value that would end its declaration is no value.
  web->stringByEvaluatingJavaScriptFromString("document.body.style.color='red; display:none'");
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.body.style.color"), "");
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.body.style.cssText"), "");
}

TEST_F(WebViewTest, NoPageNoScriptResult) { EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("1"), ""); }

TEST_F(WebViewTest, ARunawayAllocationEndsTheScriptNotTheProcess) {
  loadHTML(kAdviceHTML);
  EXPECT_EQ(
      web->stringByEvaluatingJavaScriptFromString("var a = []; while (true) a.push('xxxxxxxxxxxxxxxx' + a.length);"),
      "");
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("'still ' + 'here'"), "still here");
}

TEST_F(WebViewTest, ALinkTapAsksTheDelegateAndLoadsOnlyHttpPages) {
  kstest::FakeServer server;
  server.setReply("/detail.html", kstest::FakeReply::text("<p>详情</p>"));
  auto opener = kstest::RecordingURLOpener::install();
  auto& opened = opener->opened;
  kstest::UIDriver ui(window);
  struct Case {
    std::string href;
    bool loads;
    bool opensOutside;
  } cases[] = {
      {"detail.html", true, false},
      {"tel:4008001234", false, true},
      {"mailto:care@example.com", false, true},
      {"javascript:alert(1)", false, false},
      {"file:///etc/passwd", false, false},
      {"data:text/html,hi", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.href);
    opened.clear();
    loadHTML("<body style=\"margin:0\"><a href=\"" + c.href + "\" style=\"font-size:40px\">链接</a></body>",
             server.baseURL() + "/plan/");
    delegate->events.clear();
    delegate->asked.clear();
    delegate->errors.clear();
    ui.tapAt({20, 20});
    runUntilIdle();
    ASSERT_EQ(delegate->asked.size(), 1u);
    EXPECT_EQ(delegate->asked[0].second, WebViewNavigationType::LinkClicked);
    if (c.loads) {
      EXPECT_EQ(delegate->asked[0].first, server.baseURL() + "/plan/detail.html");
      ASSERT_TRUE(waitWhileWorking([&] { return !web->isLoading(); }));
      EXPECT_EQ(delegate->events.back(), "finish");
      EXPECT_EQ(web->request()->absoluteString(), server.baseURL() + "/plan/detail.html");
    } else {
      EXPECT_EQ(delegate->asked[0].first, c.href);
      EXPECT_EQ(web->request()->absoluteString(), server.baseURL() + "/plan/");
      EXPECT_EQ(opened.size(), c.opensOutside ? 1u : 0u);
      if (!c.opensOutside) {
        ASSERT_EQ(delegate->errors.size(), 1u);
        EXPECT_TRUE(delegate->errors[0].is(kURLErrorDomain, kURLErrorUnsupportedURL));
      }
    }
  }
  EXPECT_EQ(server.requestsTo("/plan/detail.html").size(), 1u);
}

TEST_F(WebViewTest, ARefusedLoadLoadsNothing) {
  delegate->allow = false;
  kstest::FakeServer server;
  web->loadRequest(*URL::withString(server.baseURL() + "/a.html"));
  runUntilIdle();
  EXPECT_FALSE(web->isLoading());
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"should " + server.baseURL() + "/a.html"}));
  loadHTML(kAdviceHTML);
  EXPECT_EQ(web->pageSize().height, 0);
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(WebViewTest, APageFromTheServerLoadsWithProgressRisingToOne) {
  kstest::FakeServer server;
  server.setReply("/news/1.html",
                  kstest::FakeReply::text("<h3>健康资讯</h3><img src=\"/p.png\"><img src=\"/missing.png\">"));
  server.setReply("/p.png", kstest::FakeReply::text(Image::imageNamed("app_logo")->pngData(), "image/png"));
  server.setReply("/missing.png", kstest::FakeReply::text("", "text/html", 404));
  web->loadRequest(*URL::withString(server.baseURL() + "/news/1.html"));
  EXPECT_TRUE(web->isLoading());
  ASSERT_TRUE(waitWhileWorking([&] { return !web->isLoading(); }));
  EXPECT_EQ(delegate->events,
            (std::vector<std::string>{"should " + server.baseURL() + "/news/1.html", "start", "finish"}));
  ASSERT_GE(delegate->progress.size(), 3u);
  EXPECT_DOUBLE_EQ(delegate->progress.front(), 0.1);
  EXPECT_DOUBLE_EQ(delegate->progress.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(delegate->progress.begin(), delegate->progress.end()));
  EXPECT_EQ(server.requestsTo("/p.png").size(), 1u);
  EXPECT_GT(web->pageSize().height, 100);  // the picture arrived and is laid out
}

TEST_F(WebViewTest, AFailedLoadReportsItsErrorAndFinishesTheProgress) {
  kstest::FakeServer server;
  server.setReply("/cut.html", kstest::FakeReply::dropped());
  web->loadRequest(*URL::withString(server.baseURL() + "/cut.html"));
  ASSERT_TRUE(waitWhileWorking([&] { return !web->isLoading(); }));
  ASSERT_EQ(delegate->errors.size(), 1u);
  EXPECT_EQ(delegate->errors[0].domain, kURLErrorDomain);
  EXPECT_EQ(delegate->events.back(), "fail");
  EXPECT_DOUBLE_EQ(delegate->progress.back(), 1.0);
}

// A page whose body waited for room in the byte budget while its server
// gave up on it and cut the connection is asked again, its room taken
// first, and shown.
TEST_F(WebViewTest, APageCutWhileItWaitedForRoomIsAskedAgainAndShown) {
  kstest::FakeServer server;
  std::string page = "<h3>健康资讯</h3><p>" + std::string(256 * 1024, 'x') + "</p>";
  server.enqueue("/news.html", kstest::FakeReply::text(page).cutAs("cut"));
  server.setReply("/news.html", kstest::FakeReply::text(page));
  auto budget = std::make_shared<ByteBudget>(4u << 20);  // its part for pages holds the page
  RemoteImageLoader::shared()->setBodyBudget(budget);
  ASSERT_TRUE(budget->tryTake(budget->limit()));  // other bodies hold it all
  web->loadRequest(*URL::withString(server.baseURL() + "/news.html"));
  ASSERT_TRUE(waitFor([&] { return budget->refusals() > 0; }));  // waiting for room
  server.release("cut");
  budget->give(budget->limit());
  ASSERT_TRUE(waitWhileWorking([&] { return !web->isLoading(); }));
  EXPECT_EQ(delegate->events.back(), "finish");
  EXPECT_TRUE(delegate->errors.empty());
  EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(WebViewTest, AFileAddressIsNeverFetched) {
  web->loadRequest(*URL::withString(bundleBase() + "web/default.css"));
  runUntilIdle();
  ASSERT_EQ(delegate->errors.size(), 1u);
  EXPECT_TRUE(delegate->errors[0].is(kURLErrorDomain, kURLErrorUnsupportedURL));
  EXPECT_EQ(web->pageSize().height, 0);
}

TEST_F(WebViewTest, ALongPageScrollsAndAWidePageScalesToFitWhenAsked) {
  std::string longPage;
  for (int i = 0; i < 40; ++i) longPage += "<p>第" + std::to_string(i) + "段</p>";
  loadHTML(longPage);
  auto scroll = web->scrollView();
  EXPECT_GT(scroll->contentSize().height, 1000);
  scroll->setContentOffset({0, 500});
  EXPECT_EQ(scroll->contentOffset().y, 500);

  const std::string wide = "<body style=\"margin:0\"><div style=\"width:640px;height:100px\">宽</div></body>";
  loadHTML(wide);
  EXPECT_DOUBLE_EQ(web->pageScale(), 1);
  EXPECT_GE(scroll->contentSize().width, 640);
  web->setScalesPageToFit(true);
  loadHTML(wide);
  EXPECT_NEAR(web->pageScale(), 320.0 / 980, 1e-9);  // a page without a viewport is laid out 980 wide
  EXPECT_EQ(scroll->contentSize().width, 320);
  loadHTML("<meta name=\"viewport\" content=\"width=device-width\">" + wide);
  EXPECT_DOUBLE_EQ(web->pageScale(), 0.5);
}

}  // namespace

namespace {

std::string nested(int levels) {
  std::string html;
  for (int i = 0; i < levels; ++i) html += "<div>";
  return html + "深";
}

TEST_F(WebViewTest, APageNestedTooDeepFailsAndTheShownPageStays) {
  loadHTML(kAdviceHTML);
  double shown = web->pageSize().height;
  delegate->events.clear();
  for (int levels : {100000, static_cast<int>(WebView::kMaxNestingDepth)}) {
    delegate->errors.clear();
    loadHTML(nested(levels));
    EXPECT_EQ(delegate->events.back(), "fail");
    ASSERT_EQ(delegate->errors.size(), 1u);
    EXPECT_TRUE(delegate->errors[0].is(kURLErrorDomain, kURLErrorCannotDecodeContentData));
    EXPECT_EQ(web->pageSize().height, shown);
  }
  EXPECT_FALSE(web->isLoading());
  loadHTML(nested(WebView::kMaxNestingDepth - 4));  // html, body and the text take their levels
  EXPECT_EQ(delegate->events.back(), "finish");
  (void)snapshotView(*web, 2);
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.getElementsByTagName('div').length"),
            std::to_string(WebView::kMaxNestingDepth - 4));
}

TEST_F(WebViewTest, HostilePagesDoNotBringItDown) {
  const std::string pages[] = {
      std::string("<table><tr><td colspan=99999999 rowspan='99999999'>x</td><td colspan=\"3000\">y</td></tr></table>"),
      std::string("<div style=\"width:99999999px;height:99999999px;font-size:99999px\">大</div>"),
      std::string("<p style=\"font-size:-5px;margin:-99999px\">负</p>"),
      std::string("\xff\xfe\x00\x01<b>", 7),
      std::string("<img src=\"javascript:alert(1)\"><img src=\"data:image/png;base64,AAAA\"><a href=\"%zz\">坏</a>"),
  };
  for (const auto& html : pages) {
    loadHTML(html);
    (void)snapshotView(*web, 2);
    web->stringByEvaluatingJavaScriptFromString("document.getElementsByTagName('*').length");
  }
  loadHTML(kAdviceHTML);
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString(std::string(100000, '(') + "1" + std::string(100000, ')')), "");
  SUCCEED();
}

}  // namespace

namespace {

// A page whose body is white, with a long run of one letter to match.
std::string scriptedPage() {
  return "<body style=\"background-color:#ffffff\"><p id=\"t\">" + std::string(40, 'a') + "!</p><p>二</p></body>";
}

struct ScriptAnswer {
  int calls = 0;
  std::string result;
  std::optional<Error> error;
};

class WebViewScriptTest : public WebViewTest {
 protected:
  // Runs a script from outside and turns the run loop, drawing a frame each
  // turn, until it answers; answers how many frames were drawn meanwhile.
  static WebView::JavaScriptCompletion recordInto(ScriptAnswer& answer) {
    return [&answer](const std::string& result, const std::optional<Error>& error) {
      ++answer.calls;
      answer.result = result;
      answer.error = error;
    };
  }
  size_t runScript(const std::string& script, ScriptAnswer& answer) {
    web->evaluateJavaScript(script, recordInto(answer));
    size_t frames = 0;
    EXPECT_TRUE(waitWhileWorking(
        [&] {
          (void)window->renderImage(1);
          ++frames;
          return answer.calls > 0;
        },
        10));
    runUntilIdle();
    return frames;
  }
};

TEST_F(WebViewScriptTest, AScriptThatNeverEndsIsStoppedWhileFramesGoOnAndChangesNothing) {
  const Color white = Color::rgba(1, 1, 1);
  struct Case {
    const char* name;
    const char* script;
  } cases[] = {
      {"endless loop", "document.body.style.backgroundColor = 'red'; for (;;) {}"},
      {"catastrophic expression",
       "document.body.style.backgroundColor = 'red'; /^(a+)+$/.test(document.getElementById('t').textContent)"},
      {"endless document walk",
       "document.body.style.backgroundColor = 'red';"
       "for (var i = 0;; ++i) document.getElementsByTagName('*')[i % 4].style.color = 'red';"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loadHTML(scriptedPage());
    ScriptAnswer answer;
    EXPECT_GT(runScript(c.script, answer), 2u);
    EXPECT_EQ(answer.calls, 1);
    ASSERT_TRUE(answer.error);
    EXPECT_TRUE(answer.error->is(kWebViewScriptErrorDomain, kWebViewScriptTimedOut));
    EXPECT_EQ(pixel(300, 290), white);
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.body.style.backgroundColor"), "#ffffff");
    EXPECT_TRUE(waitWhileWorking([] { return WebView::runningScriptCount() == 0; }));  // the worker is reaped
  }
}

TEST_F(WebViewScriptTest, AScriptThatEndsChangesThePageAndOneThatFailsChangesNothing) {
  loadHTML(scriptedPage());
  ScriptAnswer answer;
  runScript("document.body.style.backgroundColor = '#2aca6b'; document.getElementsByTagName('p').length", answer);
  EXPECT_EQ(answer.calls, 1);
  EXPECT_FALSE(answer.error);
  EXPECT_EQ(answer.result, "2");
  EXPECT_EQ(pixel(300, 290), Color::rgba(0x2a / 255.0, 0xca / 255.0, 0x6b / 255.0));
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.body.style.backgroundColor"), "#2aca6b");

  ScriptAnswer failed;
  runScript("document.body.style.backgroundColor = 'red'; throw new Error('x')", failed);
  ASSERT_TRUE(failed.error);
  EXPECT_TRUE(failed.error->is(kWebViewScriptErrorDomain, kWebViewScriptFailed));
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.body.style.backgroundColor"), "#2aca6b");
}

TEST_F(WebViewScriptTest, AScriptAnsweringAfterAnotherPageIsShownChangesNothing) {
  loadHTML(scriptedPage());
  ScriptAnswer answer;
  web->evaluateJavaScript("document.body.style.backgroundColor = 'red'; for (var i = 0; i < 1e6; ++i) {}",
                          [&](const std::string&, const std::optional<Error>& error) {
                            ++answer.calls;
                            answer.error = error;
                          });
  loadHTML(kAdviceHTML);
  ASSERT_TRUE(waitWhileWorking([&] { return answer.calls > 0; }, 10));
  ASSERT_TRUE(answer.error);
  EXPECT_TRUE(answer.error->is(kURLErrorDomain, kURLErrorCancelled));
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.body.style.backgroundColor"), "");
}

TEST_F(WebViewScriptTest, AfterATimeOutANewWorkerRunsTheNextScript) {
  loadHTML(scriptedPage());
  web->evaluateJavaScript("for (;;) {}");
  std::vector<pid_t> busy;
  ASSERT_TRUE(waitWhileWorking([&] { return !(busy = PageScript::busyWorkers()).empty(); }));
  ASSERT_TRUE(waitWhileWorking([] { return WebView::runningScriptCount() == 0; }));
  EXPECT_NE(::kill(busy[0], 0), 0) << "the worker that ran past its time is gone";
  ScriptAnswer answer;
  runScript("document.body.style.color = 'blue'; 'next'", answer);
  EXPECT_EQ(answer.calls, 1);
  EXPECT_FALSE(answer.error);
  EXPECT_EQ(answer.result, "next");
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.body.style.color"), "blue");
}

TEST_F(WebViewScriptTest, AWorkerThatDiesMidScriptIsReportedOnceAndChangesNothing) {
  loadHTML(scriptedPage());
  ScriptAnswer answer;
  web->evaluateJavaScript("document.body.style.backgroundColor = 'red'; for (;;) {}", recordInto(answer));
  std::vector<pid_t> busy;
  ASSERT_TRUE(waitWhileWorking([&] { return !(busy = PageScript::busyWorkers()).empty(); }));
  ::kill(busy[0], SIGKILL);
  ASSERT_TRUE(waitWhileWorking([&] { return answer.calls > 0 && WebView::runningScriptCount() == 0; }));
  runUntilIdle();
  EXPECT_EQ(answer.calls, 1);
  ASSERT_TRUE(answer.error);
  EXPECT_TRUE(answer.error->is(kWebViewScriptErrorDomain, kWebViewScriptFailed));
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.body.style.backgroundColor"), "#ffffff");

  ScriptAnswer next;
  runScript("document.getElementById('t').tagName", next);
  EXPECT_FALSE(next.error);
  EXPECT_EQ(next.result, "P");
}

// However many scripts a server sends at once, one web view runs a few
// workers at a time; every script is answered.
TEST_F(WebViewScriptTest, ScriptsSentAtOnceWaitForAFewWorkers) {
  loadHTML(scriptedPage());
  std::vector<ScriptAnswer> answers(6);
  for (auto& answer : answers) web->evaluateJavaScript("for (;;) {}", recordInto(answer));
  size_t most = 0;
  EXPECT_TRUE(waitWhileWorking(
      [&] {
        most = std::max(most, PageScript::busyWorkers().size());
        return std::all_of(answers.begin(), answers.end(), [](const ScriptAnswer& a) { return a.calls == 1; });
      },
      30));
  EXPECT_LE(most, WebView::kMaxScriptWorkers);
  for (const auto& answer : answers) EXPECT_TRUE(answer.error && answer.error->code == kWebViewScriptTimedOut);
  EXPECT_TRUE(waitWhileWorking([] { return WebView::runningScriptCount() == 0; }));
}

TEST_F(WebViewScriptTest, ScriptsInARowShareNoStateButSeeThePageAsTheOneBeforeLeftIt) {
  loadHTML(scriptedPage());
  WebView::prepareScriptWorker();
  ScriptAnswer first, second;
  runScript("var kept = 'first'; this.alsoKept = 1; document.body.style.color = 'blue'; kept", first);
  EXPECT_EQ(first.result, "first");
  runScript("typeof kept + ' ' + typeof alsoKept + ' ' + document.body.style.color", second);
  EXPECT_FALSE(second.error);
  EXPECT_EQ(second.result, "undefined undefined blue");
  // Another page's script neither.
  loadHTML(kAdviceHTML);
  ScriptAnswer third;
  runScript("typeof kept + ' ' + document.getElementById('p').tagName + ' ' + document.body.style.color", third);
  EXPECT_EQ(third.result, "undefined P ");
}

// n descendant parts over n nested elements: litehtml's matching walks
// every ancestor again for each part.
std::string nestedSelectorsPage(int n) {
  std::string css = "body{background-color:#2aca6b}";
  std::string chain;
  for (int i = 0; i < n; ++i) chain += "div ";
  css += chain + "{color:red}";
  css += "p " + chain + "{color:blue}";
  css += "p " + chain.substr(0, 16) + "{color:blue}";
  std::string html = "<style>" + css + "</style>";
  for (int i = 0; i < n; ++i) html += "<div>";
  return html + "深";
}

TEST_F(WebViewTest, APageOfDeeplyNestedDescendantSelectorsIsDrawnWithoutTheCostlyRules) {
  loadHTML(nestedSelectorsPage(40));
  EXPECT_EQ(delegate->events.back(), "finish");
  EXPECT_EQ(pixel(300, 290), Color::rgba(0x2a / 255.0, 0xca / 255.0, 0x6b / 255.0));  // the cheap rule holds
  // One selector of a hundred thousand parts.
  std::string huge = "<style>";
  for (int i = 0; i < 100000; ++i) huge += "div ";
  loadHTML(huge + "{color:red} body{background-color:#2aca6b}</style><div>大</div>");
  EXPECT_EQ(delegate->events.back(), "finish");
  EXPECT_EQ(pixel(300, 290), Color::rgba(0x2a / 255.0, 0xca / 255.0, 0x6b / 255.0));
}

TEST_F(WebViewTest, AParagraphOfTenMegabytesIsRefusedWithAnErrorPage) {
  loadHTML(kAdviceHTML);
  delegate->events.clear();
  loadHTML("<p>" + std::string(10 << 20, 'x') + "</p>");
  EXPECT_EQ(delegate->events.back(), "fail");
  ASSERT_EQ(delegate->errors.size(), 1u);
  EXPECT_TRUE(delegate->errors[0].is(kURLErrorDomain, kURLErrorDataLengthExceedsMaximum));
  EXPECT_FALSE(web->isLoading());
  EXPECT_TRUE(kstest::matchesGolden(*snapshotView(*web, 2), "tests/kit/web/golden/too_large_page.png", {16, 60}));
}

// The page is laid out in its worker, once for each batch of images that
// arrived while it was busy, and never while a frame is drawn.
TEST_F(WebViewTest, ThousandsOfImagesLoadAFewAtATimeWithOneLayoutABatch) {
  kstest::FakeServer server;
  auto dot = Image::imageWithSize({2, 2}, true, 1, [](Canvas& c) { c.fillRect({0, 0, 2, 2}, Color::rgba(0, 0.5, 0)); });
  server.setDefaultReply(kstest::FakeReply::image(dot->pngData()));
  std::string html = "<body style=\"margin:0\">";
  for (int i = 0; i < 2000; ++i) html += "<img src=\"/i/" + std::to_string(i) + ".png\">";
  loadHTML(html + "</body>", server.baseURL() + "/");
  size_t outsideFrames = 0, last = web->pageLayoutCount();
  // As long as pictures are fetched, decoded and laid out.
  ASSERT_TRUE(waitWhileWorking([&] {
    outsideFrames += web->pageLayoutCount() - last;
    size_t before = web->pageLayoutCount();
    (void)window->renderImage(1);
    last = web->pageLayoutCount();
    EXPECT_EQ(last - before, 0u);
    return !web->isLoading();
  }));
  outsideFrames += web->pageLayoutCount() - last;
  EXPECT_LE(outsideFrames, 2000u);
  EXPECT_EQ(server.requestCount(), 2000u);
  EXPECT_LE(server.mostAtOnce(), WebView::kMaxImageLoadsPerHost);
  EXPECT_EQ(delegate->events.back(), "finish");
  EXPECT_GT(web->pageSize().height, 2.0 * 2000 / 160);  // every picture laid out
}

// A page whose first pictures come from a host that never answers shows
// those of a healthy host meanwhile.
TEST_F(WebViewTest, APagesPicturesFromAHostThatNeverAnswersHoldOnlyThemselves) {
  kstest::SilentHost silent;
  kstest::FakeServer server;
  auto dot = Image::imageWithSize({2, 2}, true, 1, [](Canvas& c) { c.fillRect({0, 0, 2, 2}, Color::rgba(0, 0.5, 0)); });
  server.setDefaultReply(kstest::FakeReply::image(dot->pngData()));
  const size_t silentPictures = 2 * WebView::kMaxImageLoadsPerHost;
  std::string html = "<body>";
  for (size_t i = 0; i < silentPictures; ++i)
    html += "<img src=\"" + silent.baseURL() + "/s/" + std::to_string(i) + ".png\">";
  for (int i = 0; i < 5; ++i) html += "<img src=\"/h/" + std::to_string(i) + ".png\">";
  loadHTML(html + "</body>", server.baseURL() + "/");
  auto loader = RemoteImageLoader::shared();
  // Bounded only so that a fault fails instead of hanging.
  ASSERT_TRUE(waitWhileWorking([&] { return server.requestCount() == 5 && loader->pendingCount() == 1; }, 120));
  // The silent host's pictures are still on their way, one at a time while
  // it is not heard from.
  EXPECT_EQ(silent.connections(), 1u);
  EXPECT_EQ(loader->loadingCount(), 1u);
  EXPECT_TRUE(web->isLoading());
}

// Any number of hosts that never answer, or that trickle a few bytes a
// second, each named for more than its share of a page's pictures: once
// they have not answered, or sent too little, for a few seconds they leave
// the page's total (keeping their hosts' places), and the healthy host's
// pictures are asked for and shown meanwhile.
TEST_F(WebViewTest, NoNumberOfHostsThatNeverAnswerOrTrickleHoldsAPagesOtherPictures) {
  const size_t hostsFillingTheTotal = WebView::kMaxImageLoads / WebView::kMaxImageLoadsPerHost;
  auto dot = Image::imageWithSize({2, 2}, true, 1, [](Canvas& c) { c.fillRect({0, 0, 2, 2}, Color::rgba(0, 0.5, 0)); });
  kstest::FakeReply trickle = kstest::FakeReply::image(dot->pngData());
  trickle.pieceSeconds = 1;
  trickle.pieceBytes = 2;
  auto loader = RemoteImageLoader::shared();
  for (const bool trickles : {false, true}) {
    SCOPED_TRACE(trickles ? "trickling" : "never answering");
    std::vector<std::unique_ptr<kstest::SilentHost>> silent;
    std::vector<std::unique_ptr<kstest::FakeServer>> trickling;
    std::vector<std::string> bases;
    for (size_t i = 0; i < hostsFillingTheTotal; ++i) {
      if (trickles) {
        trickling.push_back(std::make_unique<kstest::FakeServer>());
        trickling.back()->setDefaultReply(trickle);
        bases.push_back(trickling.back()->baseURL());
      } else {
        silent.push_back(std::make_unique<kstest::SilentHost>("127.0.0.1"));
        bases.push_back(silent.back()->baseURL());
      }
    }
    const auto reached = [&](size_t i) { return trickles ? trickling[i]->requestCount() : silent[i]->connections(); };
    kstest::FakeServer server;
    server.setDefaultReply(kstest::FakeReply::image(dot->pngData()));
    std::string html = "<body>";
    for (const auto& base : bases)
      for (size_t i = 0; i < WebView::kMaxImageLoadsPerHost + 2; ++i)
        html += "<img src=\"" + base + "/s/" + std::to_string(i) + ".png\">";
    for (int i = 0; i < 5; ++i) html += "<img src=\"/h/" + std::to_string(i) + ".png\">";
    loadHTML(html + "</body>", server.baseURL() + "/");
    const auto slowLoads = [&] {
      size_t n = 0;
      for (size_t i = 0; i < bases.size(); ++i) n += reached(i);
      return n;
    };
    // Hosts not heard from are asked one picture each; those that answer
    // (trickling) fill the page's total.
    const size_t asked = trickles ? WebView::kMaxImageLoads : bases.size();
    ASSERT_TRUE(waitFor([&] { return slowLoads() == asked; }));
    fastForwardBy(RemoteImageLoader::kAnswerSeconds);
    // Bounded only so that a fault fails instead of hanging.
    ASSERT_TRUE(waitWhileWorking([&] { return server.requestCount() == 5 && loader->pendingCount() == asked; }, 120));
    for (size_t i = 0; i < bases.size(); ++i) EXPECT_EQ(reached(i), asked / bases.size());
    EXPECT_TRUE(web->isLoading());
    web->stopLoading();
    silent.clear();
    trickling.clear();
    ASSERT_TRUE(waitFor([&] { return loader->pendingCount() == 0; }, 120));  // their loads end
  }
}

// However many hosts that never answer, or answer late, a page names
// first, each for more than its share of pictures: the healthy host's
// pictures are asked for at once and shown with no answer bound passing;
// the late hosts' are shown once they answer, and the page finishes.
TEST_F(WebViewTest, APagesHealthyPicturesShowWithinOneAnswerBoundBehindAnyNumberOfHostsNotAnswering) {
  struct Case {
    size_t hosts;
    bool late;
  };
  auto loader = RemoteImageLoader::shared();
  const std::string dot = kstest::pngBytes({2, 2}, Color::rgba(0, 0.5, 0));
  for (const Case& c : {Case{3, false}, Case{16, false}, Case{32, false}, Case{16, true}}) {
    SCOPED_TRACE(testing::Message() << c.hosts << (c.late ? " late" : " silent") << " hosts");
    loader->setStallSeconds(120);  // none is found silent meanwhile
    std::vector<std::unique_ptr<kstest::SilentHost>> silent;
    std::vector<std::unique_ptr<kstest::FakeServer>> late;
    std::string html = "<body>";
    for (size_t h = 0; h < c.hosts; ++h) {
      std::string base;
      if (c.late) {
        late.push_back(std::make_unique<kstest::FakeServer>());
        late.back()->setDefaultReply(kstest::FakeReply::image(dot).heldAs("late"));
        base = late.back()->baseURL();
      } else {
        silent.push_back(std::make_unique<kstest::SilentHost>("127.0.0.1"));
        base = silent.back()->baseURL();
      }
      for (size_t i = 0; i < WebView::kMaxImageLoadsPerHost + 1; ++i)
        html += "<img src=\"" + base + "/s/" + std::to_string(i) + ".png\">";
    }
    kstest::FakeServer server;
    server.setDefaultReply(kstest::FakeReply::image(dot));
    for (int i = 0; i < 5; ++i) html += "<img src=\"/h/" + std::to_string(i) + ".png\">";
    delegate->events.clear();
    loadHTML(html + "</body>", server.baseURL() + "/");
    // The virtual clock stands: no answer bound passes. Bounded only so
    // that a fault fails instead of hanging.
    ASSERT_TRUE(waitWhileWorking([&] { return web->pagePictureBytes() == 5u * 2 * 2 * 4; }, 30));
    EXPECT_TRUE(web->isLoading());
    if (c.late) {
      fastForwardBy(RemoteImageLoader::kAnswerSeconds);  // they are late
      for (const auto& host : late) host->release("late");
      ASSERT_TRUE(waitWhileWorking([&] { return !web->isLoading(); }, 120));
      EXPECT_EQ(delegate->events.back(), "finish");
      EXPECT_EQ(web->pagePictureBytes(), (c.hosts * (WebView::kMaxImageLoadsPerHost + 1) + 5) * 2 * 2 * 4);
    }
    web->stopLoading();
    silent.clear();
    late.clear();
    ASSERT_TRUE(waitFor([&] { return loader->pendingCount() == 0; }, 120));  // their loads end
  }
}

// A page of 5 MB asked while pictures' bodies hold all the room pictures
// may take: the page's own room is kept for it, and it is shown (its
// first ink) without waiting for them.
TEST_F(WebViewTest, APageNeverWaitsBehindPicturesBodies) {
  auto loader = RemoteImageLoader::shared();
  auto common = loader->commonBodyBudget();
  ASSERT_TRUE(common->tryTake(common->limit()));  // pictures' bodies hold it all
  kstest::FakeServer server;
  const std::string page = "<h3>健康资讯</h3><!--" + std::string(5u << 20, 'x') + "--><p>正文</p>";
  server.setReply("/news.html", kstest::FakeReply::text(page));
  web->loadRequest(*URL::withString(server.baseURL() + "/news.html"));
  // Bounded only so that a fault fails instead of hanging.
  const bool loaded = waitWhileWorking([&] { return !web->isLoading(); }, 60);
  common->give(common->limit());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(delegate->events.back(), "finish");
  EXPECT_GT(web->pageSize().height, 0);
  EXPECT_GE(loader->bodyBudget()->peak(), common->limit() + page.size());
}

// A page naming 25 hosts that answer just after the answer bound with
// large pictures: their loads leave the page's total and the loader's,
// yet what their bodies hold stays within the byte budget, and the page
// shows them all and finishes.
TEST_F(WebViewTest, APageNamingManyHostsAnsweringLateHoldsNoMoreThanTheBudget) {
  auto loader = RemoteImageLoader::shared();
  auto budget = std::make_shared<ByteBudget>(6u << 20);
  loader->setBodyBudget(budget);
  // Asking every host takes a while on a busy machine: the first asked
  // must not stall meanwhile, which is not what this test is about.
  loader->setStallSeconds(120);
  std::string photo = kstest::jpegBytes({2, 2}, Color::rgba(0, 0.5, 0));
  photo.resize(1u << 20, '\0');  // past the end-of-image marker, where decoding stops
  std::vector<std::unique_ptr<kstest::FakeServer>> late;
  std::string html = "<body>";
  for (int h = 0; h < 25; ++h) {
    late.push_back(std::make_unique<kstest::FakeServer>());
    late.back()->setDefaultReply(kstest::FakeReply::image(photo, "image/jpeg").heldAs("late"));
    for (int i = 0; i < 2; ++i) html += "<img src=\"" + late.back()->baseURL() + "/" + std::to_string(i) + ".png\">";
  }
  loadHTML(html + "</body>", "http://127.0.0.1/");
  const size_t pictures = 2 * late.size();
  const auto requests = [&] {
    size_t n = 0;
    for (const auto& host : late) n += host->requestCount();
    return n;
  };
  // A host not heard from is asked one picture at a time.
  ASSERT_TRUE(waitFor([&] { return requests() == late.size(); }));
  fastForwardBy(RemoteImageLoader::kAnswerSeconds);
  size_t mostBodies = 0;
  for (const auto& host : late) host->release("late");
  // Bounded only so that a fault fails instead of hanging.
  ASSERT_TRUE(waitWhileWorking(
      [&] {
        mostBodies = std::max(mostBodies, loader->bodyBytes());
        return !web->isLoading();
      },
      120));
  EXPECT_EQ(delegate->events.back(), "finish");
  EXPECT_EQ(web->pagePictureBytes(), pictures * 2 * 2 * 4);
  EXPECT_LE(budget->peak(), budget->limit());
  EXPECT_LE(mostBodies, budget->limit());
  EXPECT_GE(budget->peak(), photo.size());  // the bodies were held in it
}

// A host that resets one connection (an empty reply), then answers: the
// picture is asked for again and the host's other pictures as ever.
TEST_F(WebViewTest, AHostThatResetsOneConnectionShowsEveryPictureOfAPage) {
  const std::string dot = kstest::pngBytes({2, 2}, Color::rgba(0, 0.5, 0));
  kstest::ResettingHost host(1, dot);
  const size_t pictures = 3 * WebView::kMaxImageLoadsPerHost;
  std::string html = "<body>";
  for (size_t i = 0; i < pictures; ++i) html += "<img src=\"/" + std::to_string(i) + ".png\">";
  loadHTML(html + "</body>", host.baseURL() + "/");
  // Bounded only so that a fault fails instead of hanging.
  ASSERT_TRUE(waitWhileWorking([&] { return !web->isLoading(); }, 120));
  EXPECT_EQ(delegate->events.back(), "finish");
  EXPECT_EQ(host.resets(), 1u);
  EXPECT_EQ(host.answered(), pictures);
  EXPECT_EQ(web->pagePictureBytes(), pictures * 2 * 2 * 4);
}

// A host the loader found silent has a page's pictures passed over only
// while it is: once it answers anything (a list's picture), a page's
// pictures from it are asked for and shown.
TEST_F(WebViewTest, AHostThatAnswersAgainIsAskedForAPagesPictures) {
  auto loader = RemoteImageLoader::shared();
  loader->setStallSeconds(1);
  kstest::FakeServer server;
  const std::string dot = kstest::pngBytes({2, 2}, Color::rgba(0, 0.5, 0));
  server.setReply("/never.png", kstest::FakeReply::image(dot).heldAs("never"));
  server.setDefaultReply(kstest::FakeReply::image(dot));
  const std::string host = RemoteImageLoader::hostOf(server.baseURL());
  const auto loaded = [&](const std::string& path) {
    std::optional<bool> shown;
    loader->loadImage(server.baseURL() + path, [&](const ImagePtr& image) { shown = image != nullptr; });
    EXPECT_TRUE(waitFor([&] { return shown.has_value(); }, 120));  // only a hang
    return shown.value_or(false);
  };
  EXPECT_FALSE(loaded("/never.png"));
  ASSERT_TRUE(loader->hostSilent(host));
  EXPECT_TRUE(loaded("/list.png"));
  loadHTML("<body><img src=\"/a.png\"><img src=\"/b.png\"></body>", server.baseURL() + "/");
  ASSERT_TRUE(waitWhileWorking([&] { return !web->isLoading(); }, 120));
  EXPECT_EQ(server.requestsTo("/a.png").size(), 1u);
  EXPECT_EQ(web->pagePictureBytes(), 2u * 2 * 2 * 4);
  server.release("never");
}

// The loader finds hosts silent once a picture of each got no answer
// within the bounds (the stall bound made short for them).
void findSilent(const std::vector<std::string>& urls) {
  auto loader = RemoteImageLoader::shared();
  loader->setStallSeconds(1);
  std::vector<std::optional<bool>> shown(urls.size());
  for (size_t i = 0; i < urls.size(); ++i)
    loader->loadImage(urls[i], [&shown, i](const ImagePtr& image) { shown[i] = image != nullptr; });
  const auto answered = [&] { return std::all_of(shown.begin(), shown.end(), [](auto& s) { return s.has_value(); }); };
  ASSERT_TRUE(RunLoop::main().runUntil(answered, 120));  // only a hang
  for (size_t i = 0; i < urls.size(); ++i) {
    EXPECT_FALSE(*shown[i]);
    ASSERT_TRUE(loader->hostSilent(RemoteImageLoader::hostOf(urls[i])));
  }
}

// A page whose pictures are dead finishes once the downloads stall, not
// after a whole transfer's time-out: its styling and scripts come then.
TEST_F(WebViewTest, APageWhosePicturesAreDeadFinishesWithinTheStallBound) {
  auto dot = Image::imageWithSize({2, 2}, true, 1, [](Canvas& c) { c.fillRect({0, 0, 2, 2}, Color::rgba(0, 0.5, 0)); });
  // One dead picture, and more than a host's loads: those waiting behind
  // the first that got no answer are not asked for, each its own bound; of
  // a host already found silent, only one is asked.
  struct Case {
    size_t dead;
    bool foundSilent;
    size_t asked;
  };
  for (const Case& c : {Case{1, false, 1}, Case{3 * WebView::kMaxImageLoadsPerHost + 1, false, 1},
                        Case{3 * WebView::kMaxImageLoadsPerHost + 1, true, 1}}) {
    SCOPED_TRACE(testing::Message() << c.dead << (c.foundSilent ? " found silent" : ""));
    kstest::SilentHost silent("127.0.0.1");
    if (c.foundSilent) findSilent({silent.baseURL() + "/first.png"});
    RemoteImageLoader::shared()->setStallSeconds(1);
    const size_t before = silent.connections();
    kstest::FakeServer server;
    server.setDefaultReply(kstest::FakeReply::image(dot->pngData()));
    std::string html = "<body>";
    for (size_t i = 0; i < c.dead; ++i)
      html += "<img src=\"" + silent.baseURL() + "/dead" + std::to_string(i) + ".png\">";
    html += "<img src=\"/alive.png\"></body>";
    delegate->events.clear();
    loadHTML(html, server.baseURL() + "/");
    // A bound the whole transfer's old time-out passes, and the stall bound
    // (with libcurl's few seconds of measuring) does not.
    ASSERT_TRUE(waitFor([&] { return !web->isLoading(); }, kDefaultTimeoutInterval * 2 / 3));
    EXPECT_EQ(delegate->events.back(), "finish");
    EXPECT_EQ(silent.connections() - before, c.asked);
    EXPECT_EQ(server.requestCount(), 1u);
  }
}

// A host found silent that answers again, with no list asking it: a page
// asks it for one picture, holding the rest, and once that is answered
// asks for them all and shows them.
TEST_F(WebViewTest, AHostFoundSilentThatAnswersAgainShowsEveryPictureOfAPage) {
  auto loader = RemoteImageLoader::shared();
  kstest::FakeServer server;
  const std::string dot = kstest::pngBytes({2, 2}, Color::rgba(0, 0.5, 0));
  server.setReply("/never.png", kstest::FakeReply::image(dot).heldAs("never"));
  server.setReply("/0.png", kstest::FakeReply::image(dot).heldAs("first"));
  server.setDefaultReply(kstest::FakeReply::image(dot));
  findSilent({server.baseURL() + "/never.png"});
  loader->setStallSeconds(120);  // the first picture is answered when the test says
  const size_t pictures = 2 * WebView::kMaxImageLoadsPerHost + 1;
  std::string html = "<body>";
  for (size_t i = 0; i < pictures; ++i) html += "<img src=\"/" + std::to_string(i) + ".png\">";
  loadHTML(html + "</body>", server.baseURL() + "/");
  ASSERT_TRUE(waitFor([&] { return server.requestsTo("/0.png").size() == 1; }));
  runUntilIdle();
  EXPECT_EQ(loader->pendingCount(), 1u);  // the rest are held
  server.release("first");
  // Bounded only so that a fault fails instead of hanging.
  ASSERT_TRUE(waitWhileWorking([&] { return !web->isLoading(); }, 120));
  EXPECT_EQ(delegate->events.back(), "finish");
  EXPECT_FALSE(loader->hostSilent(RemoteImageLoader::hostOf(server.baseURL())));
  for (size_t i = 0; i < pictures; ++i) EXPECT_EQ(server.requestsTo("/" + std::to_string(i) + ".png").size(), 1u) << i;
  EXPECT_EQ(web->pagePictureBytes(), pictures * 2 * 2 * 4);
  server.release("never");
}

// Hosts found silent that still never answer: the one picture a page asks
// of each is outside the page's total and the loader's, so a healthy
// host's pictures are all asked for at once and shown while they wait,
// however many such hosts the page names; once the hosts refuse instead
// (they are there), the held ones are asked for, fail at once, and the
// page finishes.
TEST_F(WebViewTest, HostsFoundSilentHoldNoneOfAHealthyHostsPicturesOfAPage) {
  auto loader = RemoteImageLoader::shared();
  struct Case {
    size_t hosts, picturesEach;
  };
  for (const Case& c : {Case{1, WebView::kMaxImageLoads + 1}, Case{RemoteImageLoader::kMaxLoads + 2, 1}}) {
    SCOPED_TRACE(testing::Message() << c.hosts << " hosts");
    std::vector<std::unique_ptr<kstest::SilentHost>> silent;
    std::vector<std::string> bases, first;
    for (size_t h = 0; h < c.hosts; ++h) {
      silent.push_back(std::make_unique<kstest::SilentHost>("127.0.0.1"));
      bases.push_back(silent.back()->baseURL());
      first.push_back(bases.back() + "/first.png");
    }
    findSilent(first);
    loader->setStallSeconds(600);  // the page's asks wait while the healthy pictures come
    kstest::FakeServer server;
    server.setDefaultReply(kstest::FakeReply::image(kstest::pngBytes({2, 2}, Color::rgba(0, 0.5, 0))));
    std::string html = "<body>";
    for (const auto& base : bases)
      for (size_t i = 0; i < c.picturesEach; ++i) html += "<img src=\"" + base + "/s/" + std::to_string(i) + ".png\">";
    for (int i = 0; i < 5; ++i) html += "<img src=\"/h/" + std::to_string(i) + ".png\">";
    loadHTML(html + "</body>", server.baseURL() + "/");
    // Bounded only so that a fault fails instead of hanging.
    ASSERT_TRUE(waitWhileWorking([&] { return web->pagePictureBytes() == 5u * 2 * 2 * 4; }, 60));
    EXPECT_EQ(server.requestCount(), 5u);
    EXPECT_EQ(loader->pendingCount(), c.hosts);  // each silent host's one picture
    EXPECT_TRUE(web->isLoading());
    silent.clear();
    ASSERT_TRUE(waitWhileWorking([&] { return !web->isLoading(); }, 120));
    EXPECT_EQ(delegate->events.back(), "finish");
    EXPECT_EQ(web->pagePictureBytes(), 5u * 2 * 2 * 4);
    for (const auto& base : bases) EXPECT_FALSE(loader->hostSilent(RemoteImageLoader::hostOf(base)));
  }
}

}  // namespace

namespace {

std::string repeated(const std::string& part, size_t times) {
  std::string out;
  out.reserve(part.size() * times);
  for (size_t i = 0; i < times; ++i) out += part;
  return out;
}

// Server pages: prepared in the page worker while the run loop turns.
class WebViewServerPageTest : public WebViewTest {
 protected:
  // Loads the page from the server, drawing a frame and turning the view's
  // scroll position each turn, until the load ends (failing the test once
  // nothing was done elsewhere, in its worker or on the pool, for
  // `seconds`); answers the frames drawn.
  size_t loadFromServer(const std::string& html, double seconds = 60) {
    server.setReply("/page.html", kstest::FakeReply::text(html));
    web->loadRequest(*URL::withString(server.baseURL() + "/page.html"));
    return drawFramesUntilLoaded(seconds);
  }
  // The same for a page the application loads from a text (one that came
  // in a server's reply).
  size_t loadFromString(const std::string& html, double seconds = 60) {
    web->loadHTMLString(html, URL::withString(bundleBase()));
    return drawFramesUntilLoaded(seconds);
  }
  size_t drawFramesUntilLoaded(double seconds) {
    size_t frames = 0;
    EXPECT_TRUE(waitWhileWorking(
        [&] {
          (void)window->renderImage(1);
          web->scrollView()->setContentOffset({0, double(frames % 2)});
          ++frames;
          return !web->isLoading();
        },
        seconds));
    web->scrollView()->setContentOffset({0, 0});
    runUntilIdle();
    return frames;
  }

  kstest::FakeServer server;
};

// Pages that held the main thread for seconds to minutes when it parsed,
// styled and laid them out: each is shown, or refused with the error page
// (or as nested too deep), while frames go on being drawn.
TEST_F(WebViewServerPageTest, HostileShapesAreShownOrRefusedWhileFramesGoOn) {
  struct Case {
    const char* name;
    std::string html;
  } cases[] = {
      {"nested @media",
       "<style>" + repeated("@media screen{", 8000) + "p{color:#ff0000}" + repeated("}", 8000) + "</style><p>医</p>"},
      {"empty @media blocks", "<style>" + repeated("@media screen{}", 400000) + "</style><p>医</p>"},
      {"end tags that close nothing", repeated("<div></span>", 10000) + "医"},
      {"self-closed divs", repeated("<div/>", 100000) + "医"},
      {"adjacent-sibling chains over many siblings",
       "<style>b+b+b+b+b+b{color:#ff0000} b:last-child{color:#00ff00} b:nth-last-child(2){color:#0000ff}</style>" +
           repeated("<b>x</b>", 60000)},
      {"a spanned table", "<table>" + repeated("<tr><td colspan=\"1000\">x</td></tr>", 1000) + "</table>"},
  };
  for (bool fromServer : {true, false})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (fromServer ? " from the server" : " from a text"));
      delegate->events.clear();
      delegate->errors.clear();
      EXPECT_GE(fromServer ? loadFromServer(c.html) : loadFromString(c.html), 2u);
      ASSERT_FALSE(delegate->events.empty());
      if (delegate->events.back() == "finish") {
        EXPECT_GT(web->pageSize().height, 0);
      } else {
        ASSERT_EQ(delegate->errors.size(), 1u);
        const Error& e = delegate->errors[0];
        EXPECT_TRUE(e.is(kURLErrorDomain, kURLErrorDataLengthExceedsMaximum) ||
                    e.is(kURLErrorDomain, kURLErrorCannotDecodeContentData))
            << e.code;
      }
      EXPECT_TRUE(waitWhileWorking([] { return PageSession::liveCount() <= 1; }));
    }
}

TEST_F(WebViewServerPageTest, AServerPageLooksAsTheSamePageShownFromTheApplication) {
  loadFromServer(kAdviceHTML);
  EXPECT_EQ(delegate->events.back(), "finish");
  EXPECT_TRUE(kstest::matchesGolden(*snapshotView(*web, 2), "tests/kit/web/golden/advice_page.png", {16, 60}));
}

// The worker processes of this one (running or not yet reaped).
std::vector<pid_t> workerProcesses() {
  std::vector<pid_t> pids;
  std::string self = std::to_string(::getpid());
  for (auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line) || line.find("(kestova-page") == std::string::npos) continue;
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string state, parent;
    rest >> state >> parent;
    if (parent == self) pids.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
  }
  return pids;
}

// The worker waiting for the next page, once one waits (and no other is
// starting). A start that failed leaves none waiting until the next use, so
// one is asked for again while none waits.
pid_t waitingWorker() {
  pid_t waiting = 0;
  size_t count = 0;
  std::chrono::steady_clock::time_point asked;
  EXPECT_TRUE(kit::RunLoop::main().runUntil(
      [&] {
        auto idle = workerpool::waiting();
        count = idle.size();
        waiting = count == 1 ? idle[0] : 0;
        if (count == 0 && std::chrono::steady_clock::now() - asked > std::chrono::seconds(1)) {
          WebView::prepareScriptWorker();
          asked = std::chrono::steady_clock::now();
        }
        return waiting != 0;
      },
      60))
      << count << " workers waiting";
  return waiting;
}

// A program in place of the worker that greets as the worker does, then
// does what `then` says (a shell command over its socket, descriptor 3).
class FakeWorker {
 public:
  explicit FakeWorker(const std::string& then, int version = workerwire::kVersion) {
    path_ = std::filesystem::temp_directory_path() / ("kestova-page-fake-" + std::to_string(::getpid()));
    std::ofstream(path_) << "#!/bin/sh\nprintf 'R\\" << std::oct << std::setw(3) << std::setfill('0') << version
                         << "' >&3\n"
                         << then << "\n";
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
    workerpool::setProgramForTesting(path_.string());
  }
  ~FakeWorker() {
    workerpool::setProgramForTesting({});
    std::filesystem::remove(path_);
  }

 private:
  std::filesystem::path path_;
};

// Whether the view shows something other than white where the error page
// writes its text.
bool showsText(const Image& snapshot) {
  for (int y = 20; y < 100; ++y)
    for (int x = 40; x < 600; ++x)
      if (snapshot.pixelAt(x, y) != Color::rgba(1, 1, 1)) return true;
  return false;
}

// A worker that stops, one that is killed and one that answers garbage are
// each told as what they are, and the member sees the error page, which
// needs no worker; an over-large page is "too much content".
TEST_F(WebViewServerPageTest, EachWayAWorkerFailsHasItsOwnMessageAndTheErrorPageIsShown) {
  struct Case {
    const char* name;
    long code;
    const char* golden;
  } cases[] = {
      {"stopped", kURLErrorTimedOut, "tests/kit/web/golden/stalled_page.png"},
      {"killed", kURLErrorUnknown, "tests/kit/web/golden/failed_worker_page.png"},
      {"answering garbage", kURLErrorCannotDecodeContentData, "tests/kit/web/golden/unreadable_page.png"},
      {"too large", kURLErrorDataLengthExceedsMaximum, "tests/kit/web/golden/too_large_page.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    loadFromServer(kAdviceHTML);
    ASSERT_EQ(delegate->events.back(), "finish");
    delegate->errors.clear();
    const std::string name = c.name;
    const bool stopped = name == "stopped" || name == "killed";
    // One worker waits, and no other is starting.
    const pid_t waiting = waitingWorker();
    std::optional<FakeWorker> garbage;
    if (name == "answering garbage")
      garbage.emplace("printf '\\005\\000\\000\\000\\000\\000\\000\\000hello' >&3\nexec cat <&3 >/dev/null");
    if (stopped) ::kill(waiting, SIGSTOP);
    // Only the stopped worker is waited for briefly: the killed one is
    // stopped too until it is killed, which must come first.
    PageSession::setStallLimitForTesting(name == "stopped" ? 1 : PageSession::kStallSeconds);
    if (name == "killed") {
      server.setReply("/page.html", kstest::FakeReply::text(kAdviceHTML));
      web->loadRequest(*URL::withString(server.baseURL() + "/page.html"));
      ASSERT_TRUE(waitWhileWorking([&] {
        auto busy = workerpool::busy(workerpool::Use::Page);
        return std::find(busy.begin(), busy.end(), waiting) != busy.end();
      }));
      ::kill(waiting, SIGKILL);
      drawFramesUntilLoaded(30);
    } else if (name == "too large") {
      loadFromString("<p>" + std::string(10 << 20, 'x') + "</p>", 30);
    } else {
      loadFromServer(kAdviceHTML, 30);
    }
    PageSession::setStallLimitForTesting(PageSession::kStallSeconds);
    if (garbage) {
      (void)waitingWorker();  // the one started after it, ended with it
      garbage.reset();
    }
    ASSERT_EQ(delegate->errors.size(), 1u) << ::testing::PrintToString(delegate->events);
    EXPECT_TRUE(delegate->errors[0].is(kURLErrorDomain, c.code)) << delegate->errors[0].code;
    auto snapshot = snapshotView(*web, 2);
    EXPECT_TRUE(showsText(*snapshot));
    EXPECT_TRUE(kstest::matchesGolden(*snapshot, c.golden, {16, 60}));
    // Every worker that failed is reaped at once.
    EXPECT_TRUE(waitWhileWorking(
        [] { return PageSession::liveCount() == 0 && workerpool::busy(workerpool::Use::Page).empty(); }));
    if (stopped) {
      EXPECT_NE(::kill(waiting, 0), 0);
    }
  }
  PageSession::setStallLimitForTesting(PageSession::kStallSeconds);
}

// An update more than a request the worker reads (five 16 MP pictures,
// 320 MB of pixels, and more pictures than one request carries) reaches
// the page whole: pictures go as shared memory, in as many requests as the
// worker's bounds ask, and the page is laid out once for them.
TEST_F(WebViewServerPageTest, AnUpdateOverTheWorkersBoundReachesThePage) {
  std::vector<PageSession::Frame> frames;
  std::optional<PageSession::End> ended;
  pagerender::OpenRequest open;
  open.html = "<body style=\"margin:0\">";
  for (int i = 0; i < 70; ++i) open.html += "<img src=\"https://example.com/" + std::to_string(i) + ".png\">";
  open.width = 320;
  open.height = 300;
  PageSession session(open, [&](std::optional<PageSession::Frame> frame, PageSession::End end) {
    if (frame) frames.push_back(std::move(*frame));
    else ended = end;
  });
  ASSERT_TRUE(waitWhileWorking([&] { return !frames.empty() || ended; }));
  ASSERT_FALSE(ended);
  const auto wanted = frames[0].info.wantedImages;
  ASSERT_EQ(wanted.size(), 70u);
  const size_t layouts = frames[0].info.layouts;
  auto large = Image::imageWithSize({4096, 4096}, true, 1, [](Canvas& c) {
    c.fillRect({0, 0, 4096, 4096}, Color::blackColor());
  });
  auto small = Image::imageWithSize({2, 2}, true, 1, [](Canvas& c) { c.fillRect({0, 0, 2, 2}, Color::blackColor()); });
  PageSession::Update update;
  for (size_t i = 0; i < wanted.size(); ++i)
    update.images.push_back({wanted[i].url, i < 5 ? large : small, i < 5 ? 4096 : 2, i < 5 ? 4096 : 2});
  large.reset();
  const uint64_t asked = session.update(std::move(update));
  ASSERT_TRUE(waitWhileWorking([&] { return (!frames.empty() && frames.back().answers == asked) || ended; }));
  EXPECT_FALSE(ended);
  EXPECT_EQ(frames.back().info.documentWidth, 4096);
  EXPECT_EQ(frames.back().info.layouts, layouts + 1);
}

// A worker of another build (its greeting names another version) is
// refused before it is sent anything, and the page says the worker failed.
TEST_F(WebViewServerPageTest, AWorkerGreetingWithAnotherVersionIsSentNothing) {
  const auto heard = std::filesystem::temp_directory_path() / ("kestova-page-heard-" + std::to_string(::getpid()));
  std::filesystem::remove(heard);
  for (int version : {workerwire::kVersion - 1, workerwire::kVersion + 1}) {
    SCOPED_TRACE(version);
    delegate->errors.clear();
    {
      FakeWorker other("exec cat <&3 >>" + heard.string(), version);
      loadFromServer(kAdviceHTML);
    }
    ASSERT_EQ(delegate->errors.size(), 1u);
    EXPECT_TRUE(delegate->errors[0].is(kURLErrorDomain, kURLErrorUnknown)) << delegate->errors[0].code;
    EXPECT_TRUE(!std::filesystem::exists(heard) || std::filesystem::file_size(heard) == 0);
  }
  // The worker of this build is taken again.
  loadFromServer(kAdviceHTML);
  EXPECT_EQ(delegate->events.back(), "finish");
  std::filesystem::remove(heard);
}

// Held to about a tenth of a core, the worker takes longer, but the page
// is shown: its limit is the CPU time it used.
TEST_F(WebViewServerPageTest, AWorkerGivenLittleOfTheProcessorStillShowsAnOrdinaryPage) {
  std::atomic<bool> done{false};
  std::thread throttle([&done] {
    while (!done) {
      auto pids = workerProcesses();
      for (pid_t pid : pids) ::kill(pid, SIGSTOP);
      std::this_thread::sleep_for(std::chrono::milliseconds(90));
      for (pid_t pid : pids) ::kill(pid, SIGCONT);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  loadFromServer(repeated("<p>一二三四五六七八九十</p>", 2000), 120);
  done = true;
  throttle.join();
  for (pid_t pid : workerProcesses()) ::kill(pid, SIGCONT);
  EXPECT_EQ(delegate->events.back(), "finish");
  EXPECT_TRUE(delegate->errors.empty());
  EXPECT_GT(web->pageSize().height, 2000 * 15);
}

// A worker gets its own connection and nothing else of the program: a copy of
// one of the program's connections held there outlives the program's close.
TEST(PageWorkerTest, AWorkerHoldsNoneOfTheProgramsDescriptors) {
  int held[2];
  ASSERT_EQ(::pipe(held), 0);  // inheritable, as a library's socket may be
  struct stat ours {};
  ASSERT_EQ(::fstat(held[1], &ours), 0);
  workerpool::setProgramForTesting({});  // a worker started after the pipe
  bool started = false;
  std::vector<std::string> found;
  std::thread([&] {  // workers start and end away from the main thread
    auto worker = workerpool::take();
    if (!(started = worker.has_value())) return;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(worker->pid) + "/fd")) {
      struct stat theirs {};
      if (::stat(entry.path().c_str(), &theirs) == 0 && theirs.st_ino == ours.st_ino && theirs.st_dev == ours.st_dev)
        found.push_back(entry.path().filename().string());
    }
    workerpool::end(*worker, true);
  })
      .join();
  ASSERT_TRUE(started);
  ::close(held[0]);
  ::close(held[1]);
  EXPECT_TRUE(found.empty()) << "the worker holds the program's pipe as descriptor " << found.front();
}

// A worker that ends after its frame is reaped at once, not at the next update.
TEST_F(WebViewServerPageTest, AWorkerThatEndsAfterItsFrameIsReapedAtOnce) {
  loadFromServer(kAdviceHTML);
  auto busy = workerpool::busy(workerpool::Use::Page);
  ASSERT_EQ(busy.size(), 1u);
  ::kill(busy[0], SIGKILL);
  EXPECT_TRUE(waitWhileWorking([&] { return !std::filesystem::exists("/proc/" + std::to_string(busy[0])); }));
  // What was shown stays.
  EXPECT_TRUE(showsText(*snapshotView(*web, 2)));
}

TEST_F(WebViewServerPageTest, ImagesReachTheWorkerInBatchesWithOneLayoutEach) {
  auto dot = Image::imageWithSize({2, 2}, true, 1, [](Canvas& c) { c.fillRect({0, 0, 2, 2}, Color::rgba(0, 0.5, 0)); });
  server.setDefaultReply(kstest::FakeReply::image(dot->pngData()));
  std::string html = "<body style=\"margin:0\"><style>img{float:left}</style>";
  for (int i = 0; i < 1000; ++i) html += "<img src=\"/i/" + std::to_string(i) + ".png\">";
  size_t layoutsBefore = web->pageLayoutCount();
  loadFromServer(html + "</body>");
  EXPECT_EQ(delegate->events.back(), "finish");
  EXPECT_EQ(server.requestCount(), 1001u);
  EXPECT_LE(server.mostAtOnce(), WebView::kMaxImageLoads);
  // At most one layout a batch, and batches of the images that arrived
  // while the worker was busy.
  EXPECT_LE(web->pageLayoutCount() - layoutsBefore, 1001u);
  EXPECT_GT(web->pageSize().height, 2.0 * 1000 / 160);  // every picture laid out
  const Color green = Color::rgba(0, 128 / 255.0, 0);   // as the picture stores it
  EXPECT_EQ(pixel(1, 1), green);
  EXPECT_EQ(pixel(319, 11), green);
}

TEST_F(WebViewServerPageTest, APageLongerThanOneBitmapIsPaintedWhereItIsScrolledTo) {
  loadFromServer(
      "<body style=\"margin:0\"><div style=\"height:20000px;background-color:#00ff00\"></div>"
      "<div style=\"height:400px;background-color:#ff0000\"></div></body>");
  ASSERT_EQ(delegate->events.back(), "finish");
  EXPECT_EQ(web->pageSize().height, 20400);
  EXPECT_EQ(pixel(160, 150), Color::rgba(0, 1, 0));
  web->scrollView()->setContentOffset({0, 20400 - 300});
  EXPECT_TRUE(waitWhileWorking([&] { return pixel(160, 150) == Color::rgba(1, 0, 0); }));
}

TEST_F(WebViewServerPageTest, ALinkOfAServerPageIsTappedWhereTheWorkerLaidItOut) {
  server.setReply("/next.html", kstest::FakeReply::text("<p>下一页</p>"));
  loadFromServer("<p style=\"margin:0\"><a href=\"next.html\" style=\"font-size:40px\">下一页</a></p>");
  EXPECT_EQ(web->pageTitle(), "");
  kstest::UIDriver ui(window);
  ui.tapAt(web->convertPointToWindow({20, 20}));
  ASSERT_TRUE(waitWhileWorking([&] { return server.requestsTo("/next.html").size() == 1 && !web->isLoading(); }));
  EXPECT_EQ(delegate->asked.back().first, server.baseURL() + "/next.html");
  EXPECT_EQ(delegate->asked.back().second, WebViewNavigationType::LinkClicked);
}

// Every link box can be tapped, the last of many thousands too: here one
// link over 21,000 lines, a box a line.
TEST_F(WebViewServerPageTest, TheLastOfTwentyOneThousandLinkBoxesIsTapped) {
  server.setReply("/last.html", kstest::FakeReply::text("<p>末页</p>"));
  loadFromServer("<body style=\"margin:0\"><p style=\"margin:0\"><a href=\"/last.html\">" +
                 repeated("abcdefghijklmnopqrstuvwxyzabcdefghij ", 21000) + "</a></p></body>");
  ASSERT_EQ(delegate->events.back(), "finish") << (delegate->errors.empty() ? 0 : delegate->errors[0].code);
  web->scrollView()->setContentOffset({0, web->pageSize().height - 300});
  runUntilIdle();
  kstest::UIDriver ui(window);
  ui.tapAt(web->convertPointToWindow({20, 296}));
  ASSERT_TRUE(waitWhileWorking([&] { return server.requestsTo("/last.html").size() == 1 && !web->isLoading(); }));
  EXPECT_EQ(delegate->asked.back().first, server.baseURL() + "/last.html");
}

// A page scaled to fit is tapped where it is shown: a link's place on the
// page is the tapped point divided by the page's scale.
TEST_F(WebViewServerPageTest, ALinkOfAPageScaledToFitIsTappedWhereItIsShown) {
  web->setScalesPageToFit(true);
  server.setReply("/left.html", kstest::FakeReply::text("<p>左</p>"));
  server.setReply("/right.html", kstest::FakeReply::text("<p>右</p>"));
  loadFromServer(
      "<body style=\"margin:0;width:980px\">"
      "<a href=\"/left.html\" style=\"display:block;position:absolute;left:0;top:0;width:490px;height:400px\">左</a>"
      "<a href=\"/right.html\" "
      "style=\"display:block;position:absolute;left:490px;top:0;width:490px;height:400px\">右</a></body>");
  ASSERT_NEAR(web->pageScale(), 320.0 / 980, 1e-9);
  kstest::UIDriver ui(window);
  ui.tapAt(web->convertPointToWindow({240, 60}));
  ASSERT_TRUE(waitWhileWorking([&] { return delegate->asked.size() >= 2 && !web->isLoading(); }));
  EXPECT_EQ(delegate->asked.back().first, server.baseURL() + "/right.html");
}

// Scrolling a page many bitmaps tall, down and then up, the part a
// screen ahead is painted before it is reached: the leading edge of each
// step (the bottom going down, the top going up) is already painted.
TEST_F(WebViewServerPageTest, ScrollingATallPageEitherWayFindsThePartAheadPainted) {
  loadFromServer("<body style=\"margin:0\"><div style=\"height:60000px;background-color:#00ff00\"></div></body>");
  ASSERT_EQ(delegate->events.back(), "finish");
  const Color green = Color::rgba(0, 1, 0);
  auto scrollTo = [&](double y) {
    web->scrollView()->setContentOffset({0, y});
    // What has arrived is drawn at once; the worker answers the next step's
    // request meanwhile.
    auto shown = snapshotView(*web, 2);
    bool painted = true;
    for (int row : {1, 300, shown->pixelHeight() - 2}) {
      EXPECT_EQ(shown->pixelAt(320, row), green) << "at " << y << ", pixel row " << row;
      painted = painted && shown->pixelAt(320, row) == green;
    }
    runUntilIdle();
    return painted;
  };
  for (double y = 0; y < 30000; y += 150) ASSERT_TRUE(scrollTo(y)) << "down";
  // Far down at once: that region is painted (nothing was ahead), then up.
  web->scrollView()->setContentOffset({0, 50000});
  ASSERT_TRUE(waitWhileWorking([&] { return pixel(160, 150) == green; }));
  for (double y = 50000; y > 20000; y -= 150) ASSERT_TRUE(scrollTo(y)) << "up";
}

// Where links nest (a table cell's link inside a block link), a tap goes
// to the innermost link under the finger; around it, to the outer one.
TEST_F(WebViewServerPageTest, TheInnermostLinkUnderTheFingerWins) {
  server.setReply("/outer.html", kstest::FakeReply::text("<p>外</p>"));
  server.setReply("/inner.html", kstest::FakeReply::text("<p>内</p>"));
  const std::string page =
      "<body style=\"margin:0\"><a href=\"/outer.html\" style=\"display:block;padding:100px 0\">"
      "<table style=\"border-collapse:collapse\" cellpadding=\"0\"><tr><td style=\"padding:0\">"
      "<a href=\"/inner.html\" style=\"display:block;width:100px;height:50px\">内</a>"
      "</td></tr></table></a></body>";
  struct Case {
    Point at;
    const char* to;
  } cases[] = {{{50, 125}, "/inner.html"}, {{250, 125}, "/outer.html"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    loadFromServer(page);
    ASSERT_EQ(delegate->events.back(), "finish");
    const size_t asked = delegate->asked.size();
    kstest::UIDriver ui(window);
    ui.tapAt(web->convertPointToWindow(c.at));
    ASSERT_TRUE(waitWhileWorking([&] { return delegate->asked.size() > asked && !web->isLoading(); }));
    EXPECT_EQ(delegate->asked.back().first, server.baseURL() + c.to);
  }
}

// The peak resident bytes of a process (its VmHWM), 0 when it cannot be read.
size_t peakBytesOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  return 0;
}

// A frame of the page shown while the next one loads (here after a
// resize) does not end that load: it finishes once its own page is shown.
TEST_F(WebViewServerPageTest, AFrameOfTheShownPageDoesNotFinishTheNextLoad) {
  loadFromServer(kAdviceHTML);
  ASSERT_EQ(delegate->events.back(), "finish");
  delegate->events.clear();
  server.setReply("/next.html", kstest::FakeReply::text("<p>下一页</p>").heldAs("next"));
  web->loadRequest(*URL::withString(server.baseURL() + "/next.html"));
  ASSERT_TRUE(waitWhileWorking([&] { return server.requestsTo("/next.html").size() == 1; }));
  web->setFrame({0, 0, 300, 300});
  runUntilIdle();  // the shown page's frame for its new width has arrived
  EXPECT_EQ(web->pageSize().width, 300);
  EXPECT_TRUE(web->isLoading());
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"should " + server.baseURL() + "/next.html", "start"}));
  server.release("next");
  ASSERT_TRUE(waitWhileWorking([&] { return !web->isLoading(); }));
  EXPECT_EQ(delegate->events.back(), "finish");
}

// Fifty different 15 MP photos on one page: each reaches the worker once,
// at the size it is shown at (here the painted width, as the page names no
// size), so the worker holds about one screen's worth of each, while the
// page lays each out at its own size.
TEST_F(WebViewServerPageTest, FiftyLargePicturesReachTheWorkerOnceAtTheSizeTheyAreShown) {
  loadFromServer("<p>0</p>");
  auto busy = workerpool::busy(workerpool::Use::Page);
  ASSERT_EQ(busy.size(), 1u);
  const size_t plainWorker = peakBytesOf(busy[0]);
  const int w = 4472, h = 3354;
  server.setDefaultReply(kstest::FakeReply::image(kstest::largePNGBytes(w, h, true)));
  std::string html = "<body style=\"margin:0\">";
  for (int i = 0; i < 50; ++i) html += "<img src=\"/p/" + std::to_string(i) + ".png\"><br>";
  kstest::resetPeakResidentBytes();
  const size_t before = kstest::residentBytes();
  loadFromServer(html + "</body>", 600);
  ASSERT_EQ(delegate->events.back(), "finish");
  // The application decodes each to its size on the pool and keeps none
  // beyond its picture cache (it grew by 1.27 GB when each was copied whole;
  // the bound leaves room for what a sanitizer holds back of freed memory).
  EXPECT_LE(RemoteImageLoader::shared()->memoryBytes(), RemoteImageLoader::kMemoryLimit);
  EXPECT_LT(kstest::peakResidentBytes(), before + (512u << 20));
  EXPECT_EQ(server.requestsTo("/page.html").size(), 2u);
  EXPECT_EQ(server.requestCount(), 52u);
  const auto [sentW, sentH] = pagerender::fittedPictureSize(w, h, 640, pagerender::kMaxPictureSide);
  EXPECT_EQ(sentW, 640);
  EXPECT_EQ(web->pagePictureBytes(), 50u * sentW * sentH * 4);
  EXPECT_EQ(web->pageSize().width, w);
  EXPECT_GT(web->pageSize().height, 50.0 * h);
  EXPECT_LT(pixel(10, 10).red(), 0.05);  // black, as scaled down
  busy = workerpool::busy(workerpool::Use::Page);
  ASSERT_EQ(busy.size(), 1u);
  // The pictures as sent, and the painted region twice over, beyond what a
  // plain page's worker holds.
  EXPECT_LT(peakBytesOf(busy[0]),
            plainWorker + web->pagePictureBytes() + 2 * pagerender::kMaxBitmapBytes + (64u << 20));
}

// A page of `count` pictures, each 4 MB as shown (500 x 500 points at
// scale 2).
std::string picturesPage(size_t count) {
  std::string html = "<body style=\"margin:0\">";
  for (size_t i = 0; i < count; ++i)
    html += "<img src=\"/p/" + std::to_string(i) + ".png\" style=\"width:500px;height:500px;display:block\">";
  return html + "</body>";
}
constexpr size_t kShownPictureBytes = 1000 * 1000 * 4;

// Past the page's picture budget, the pictures that fit are shown, the
// rest keep their placeholder, and the page, shown, finishes its load.
TEST_F(WebViewServerPageTest, PicturesPastThePagesBudgetKeepTheirPlaceholderAndThePageFinishes) {
  // Two more than fit.
  const size_t each = kShownPictureBytes, fit = pagerender::kMaxPictureBytes / each;
  server.setDefaultReply(kstest::FakeReply::image(kstest::largePNGBytes(1000, 1000, true)));
  loadFromServer(picturesPage(fit + 2));
  EXPECT_EQ(delegate->events.back(), "finish");
  EXPECT_TRUE(delegate->errors.empty());
  EXPECT_EQ(web->pagePictureBytes(), fit * each);
  // Two of them (the last to arrive) keep their placeholder.
  size_t shown = 0, placeholders = 0;
  for (size_t i = 0; i < fit + 2; ++i) {
    web->scrollView()->setContentOffset({0, 500.0 * i});
    (void)pixel(10, 10);  // asks for the region there, if it is not painted yet
    const Color at = pixel(10, 10);
    shown += at.red() < 0.05;
    placeholders += at == Color::rgba(1, 1, 1);
  }
  EXPECT_EQ(shown, fit);
  EXPECT_EQ(placeholders, 2u);
}

// What the plan screens do once their page has loaded: run their script.
struct ScriptOnFinish : RecordingDelegate {
  std::optional<std::string> answer;
  void webViewDidFinishLoad(WebView& web) override {
    RecordingDelegate::webViewDidFinishLoad(web);
    web.evaluateJavaScript("document.getElementsByTagName('img').length",
                           [this](const std::string& result, const std::optional<Error>&) { answer = result; });
  }
};

// A page naming 200 different photographs, far more than its budget holds:
// it finishes loading once shown, so its screen's script runs over it.
TEST_F(WebViewServerPageTest, APageOfMorePicturesThanItsBudgetFinishesAndItsScriptRuns) {
  auto finishing = std::make_shared<ScriptOnFinish>();
  web->setDelegate(finishing);
  server.setDefaultReply(kstest::FakeReply::image(kstest::largePNGBytes(1000, 1000, true)));
  loadFromServer(picturesPage(200));
  ASSERT_EQ(finishing->events.back(), "finish");
  EXPECT_TRUE(finishing->errors.empty());
  EXPECT_EQ(server.requestCount(), 201u);
  EXPECT_EQ(web->pagePictureBytes(), pagerender::kMaxPictureBytes / kShownPictureBytes * kShownPictureBytes);
  ASSERT_TRUE(waitWhileWorking([&] { return finishing->answer.has_value(); }));
  EXPECT_EQ(*finishing->answer, "200");
}

TEST_F(WebViewServerPageTest, ScriptsChangeAServerPageThroughItsWorker) {
  loadFromServer(scriptedPage());
  EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.getElementsByTagName('p').length"), "2");
  web->stringByEvaluatingJavaScriptFromString("document.body.style.backgroundColor = '#2aca6b'");
  const Color green = Color::rgba(0x2a / 255.0, 0xca / 255.0, 0x6b / 255.0);
  EXPECT_TRUE(waitWhileWorking([&] { return pixel(300, 290) == green; }));
  ScriptAnswer answer;
  web->evaluateJavaScript("document.body.style.backgroundColor = '#ffffff'; 7",
                          [&answer](const std::string& result, const std::optional<Error>&) {
                            ++answer.calls;
                            answer.result = result;
                          });
  ASSERT_TRUE(waitWhileWorking([&] { return answer.calls == 1; }));
  EXPECT_EQ(answer.result, "7");
  EXPECT_TRUE(waitWhileWorking([&] { return pixel(300, 290) == Color::rgba(1, 1, 1); }));
}

TEST_F(WebViewServerPageTest, LeavingWhileAPageIsPreparedEndsItsWorker) {
  server.setReply("/long.html", kstest::FakeReply::text(repeated("<p>一二三四五六七八九十</p>", 12000)));
  web->loadRequest(*URL::withString(server.baseURL() + "/long.html"));
  ASSERT_TRUE(waitWhileWorking([] { return PageSession::liveCount() == 1; }));
  web->removeFromSuperview();
  web.reset();
  EXPECT_TRUE(waitWhileWorking([] { return PageSession::liveCount() == 0; }));
}

// Open descriptors of this process.
size_t openDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Child processes of this one that have not been reaped (running or zombies).
size_t childProcesses() {
  size_t n = 0;
  std::string self = std::to_string(::getpid());
  for (auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state, parent;
    rest >> state >> parent;
    if (parent == self) ++n;
  }
  return n;
}

TEST_F(WebViewServerPageTest, TwoHundredPagesInARowLeaveNoWorkerNorDescriptor) {
  loadFromServer("<p>0</p>");
  ASSERT_TRUE(waitWhileWorking([] { return PageSession::liveCount() <= 1; }));
  size_t fds = openDescriptors(), children = childProcesses();
  for (int i = 1; i <= 200; ++i) {
    loadFromServer("<p>" + std::to_string(i) + "</p>");
    ASSERT_EQ(delegate->events.back(), "finish") << i;
  }
  // One worker may be waiting for the next page (a process and its socket).
  EXPECT_TRUE(waitWhileWorking([&] {
    return PageSession::liveCount() <= 1 && openDescriptors() <= fds + 1 && childProcesses() <= children + 1;
  }));
  EXPECT_LE(openDescriptors(), fds + 1);
  EXPECT_LE(childProcesses(), children + 1);
}

kstest::FakeReply redirectTo(const std::string& target, int status = 302) {
  kstest::FakeReply reply = kstest::FakeReply::text("", "text/html", status);
  if (!target.empty()) reply.headers.emplace_back("Location", target);
  return reply;
}

// A moved article, and a picture on another address: the page at the last
// address is shown, its relative references and its address are that one's.
TEST_F(WebViewServerPageTest, APageAndItsPictureBehindARedirectAreShownAtTheirLastAddress) {
  const std::string logo = Image::imageNamed("app_logo")->pngData();
  server.setReply(
      "/articles/7.html",
      kstest::FakeReply::text("<body style=\"margin:0\"><img src=\"pic.png\"><img src=\"/moved.png\"></body>"));
  server.setReply("/articles/pic.png", kstest::FakeReply::image(logo));
  server.setReply("/content/logo.png", kstest::FakeReply::image(logo));
  loadFromServer("<body style=\"margin:0\"><img src=\"/content/logo.png\"></body>");
  const size_t onePicture = web->pagePictureBytes();
  ASSERT_GT(onePicture, 0u);
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    RemoteImageLoader::shared()->clearMemory();
    RemoteImageLoader::shared()->clearDisk();
    server.clearRequests();
    delegate->events.clear();
    server.setReply("/old/7.html", redirectTo(server.baseURL() + "/articles/7.html", status));
    server.setReply("/moved.png", redirectTo("/content/logo.png", status));
    web->loadRequest(*URL::withString(server.baseURL() + "/old/7.html"));
    drawFramesUntilLoaded(60);
    ASSERT_FALSE(delegate->events.empty());
    EXPECT_EQ(delegate->events.back(), "finish");
    ASSERT_TRUE(web->request());
    EXPECT_EQ(web->request()->absoluteString(), server.baseURL() + "/articles/7.html");
    EXPECT_EQ(server.requestsTo("/articles/pic.png").size(), 1u);
    EXPECT_EQ(server.requestsTo("/content/logo.png").size(), 1u);
    EXPECT_EQ(web->pagePictureBytes(), 2 * onePicture);  // both pictures reached the page
  }
}

// What holds no page fails with its reason: never a blank page reported
// as loaded.
TEST_F(WebViewServerPageTest, ARedirectThatLeadsNowhereOrAReplyWithoutAPageFails) {
  server.setReply("/loop.html", redirectTo("/loop.html"));
  server.setReply("/ftp.html", redirectTo("ftp://127.0.0.1/a.html"));
  server.setReply("/file.html", redirectTo("file:///etc/passwd"));
  server.setReply("/nowhere.html", redirectTo("", 302));
  server.setReply("/empty.html", kstest::FakeReply::text("", "text/html", 204));
  const std::pair<std::string, long> cases[] = {{"/loop.html", kURLErrorHTTPTooManyRedirects},
                                                {"/ftp.html", kURLErrorUnsupportedURL},
                                                {"/file.html", kURLErrorUnsupportedURL},
                                                {"/nowhere.html", kURLErrorBadServerResponse},
                                                {"/empty.html", kURLErrorBadServerResponse}};
  for (const auto& [path, code] : cases) {
    SCOPED_TRACE(path);
    delegate->events.clear();
    delegate->errors.clear();
    web->loadRequest(*URL::withString(server.baseURL() + path));
    drawFramesUntilLoaded(60);
    EXPECT_EQ(std::count(delegate->events.begin(), delegate->events.end(), "finish"), 0);
    ASSERT_EQ(delegate->errors.size(), 1u);
    EXPECT_TRUE(delegate->errors[0].is(kURLErrorDomain, code)) << delegate->errors[0];
    EXPECT_FALSE(delegate->errors[0].localizedDescription.empty());
  }
}

}  // namespace
