/*
 * Shows the terms of service as one scrolling column of logo, title and text. loadView pulls in
 * the scroll view, whose getter builds the three parts through their own getters, stacks them and
 * sets the scrollable height from the result. Each of these getters keeps what it made, so sizes
 * are worked out once, from the size view() has at that first call.
 */
#include "core/KSProtocolAgreementViewController.h"

#include "kit/graphics/image.h"
#include "ui/UIView+ViewDraw.h"

namespace {
constexpr double kSpacing = 8;
constexpr double kTextMargin = 8;
// The status and navigation bars above the scroll view.
constexpr double kBarsHeight = 44 + 20;
}  // namespace

const std::string& KSProtocolAgreementViewController::protocolText() {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid.
  static const std::string text =
      "欢迎使用Kestova健康。在注册和使用本应用之前，请您仔细阅读以下条款。您勾选同意并完成注册，"
      "即表示您已阅读、理解并接受本条款的全部内容。\n"
      "\n"
      "一、服务内容\n"
      "Kestova健康为会员提供健康数据的测量与记录、健康档案、健康评估与干预计划、健康资讯及医生咨询等服务，"
      "具体以应用实际提供的为准。\n"
      "\n"
      "二、账号与密码\n"
      "1. 您应使用本人的手机号码注册，并保证所填信息真实、准确。\n"
      "2. 初始密码为手机号码后六位数字，请在首次登录后及时修改。\n"
      "3. 请妥善保管账号和密码，不要告诉他人；因保管不善造成的损失由您自行承担。\n"
      "\n"
      "三、个人信息与隐私保护\n"
      "我们仅为提供服务收集和使用您的个人信息及健康数据，并采取合理的安全措施加以保护。"
      "除法律法规规定或经您同意外，我们不会向第三方提供您的个人信息。\n"
      "\n"
      "四、健康信息仅供参考\n"
      "应用中的测量结果、评估报告和健康建议仅供参考，不能代替医生的诊断和治疗。如有身体不适，请及时就医。\n"
      "\n"
      "五、使用规范\n"
      "您不得利用本服务从事违法活动，不得干扰本服务的正常运行，不得发布侵犯他人合法权益的内容。\n"
      "\n"
      "六、服务的变更与终止\n"
      "我们可能根据业务需要调整服务内容，并以适当方式通知您。您违反本条款的，我们有权暂停或终止向您提供服务。\n"
      "\n"
      "七、其他\n"
      "本条款的订立、解释与适用均适用中华人民共和国法律。如您对本条款有任何疑问，"
      "可通过应用内的“意见反馈”与我们联系。";
  return text;
}

const std::shared_ptr<kit::ScrollView>& KSProtocolAgreementViewController::scrollView() {
  if (scrollView_) return scrollView_;
  kit::Rect frame = view()->frame();
  // With a view 568 high this leaves 568 - 64 = 504 for the scroll view.
  frame.size.height = view()->frame().size.height - kBarsHeight;
  scrollView_ = std::make_shared<kit::ScrollView>(frame);
  scrollView_->setBackgroundColor(kit::Color::clearColor());

  const double width = scrollView_->frame().size.width;
  double y = kSpacing;
  for (const kit::ViewPtr& part :
       {kit::ViewPtr(logoImageView()), kit::ViewPtr(logoLabel()), kit::ViewPtr(textView())}) {
    kit::Rect f = part->frame();
    // Centres the part and sets it below the one before. In a width of 320, a first part 100 wide
    // and 60 high lands at x 110, y 8, and the next one starts at 8 + 60 + 8 = 76.
    f.origin = {(width - f.size.width) / 2, y};
    part->setFrame(f);
    scrollView_->addSubview(part);
    y = f.origin.y + f.size.height + kSpacing;
  }
  // y already includes the gap under the last part, so the text ends 8 points above the bottom of
  // the content.
  scrollView_->setContentSize({width, y});
  return scrollView_;
}

const std::shared_ptr<kit::ImageView>& KSProtocolAgreementViewController::logoImageView() {
  if (logoImageView_) return logoImageView_;
  logoImageView_ = std::make_shared<kit::ImageView>(kit::Image::imageNamed("app_logo"));
  // Without clipping, the corner radius set next would not round off the picture itself.
  logoImageView_->setClipsToBounds(true);
  logoImageView_->layer()->setCornerRadius(10);
  return logoImageView_;
}

const std::shared_ptr<kit::Label>& KSProtocolAgreementViewController::logoLabel() {
  if (logoLabel_) return logoLabel_;
  logoLabel_ = UIViewViewDraw::labelWithFrame({}, "Kestova健康服务条款", kit::Font::systemFontOfSize(17),
                                              kit::Color::rgba(69 / 255.0, 191 / 255.0, 31 / 255.0), true,
                                              [](const std::shared_ptr<kit::Label>&) {});
  return logoLabel_;
}

const std::shared_ptr<kit::TextView>& KSProtocolAgreementViewController::textView() {
  if (textView_) return textView_;
  textView_ = std::make_shared<kit::TextView>(view()->bounds());
  textView_->setFont(kit::Font::systemFontOfSize(14));
  textView_->setBackgroundColor(kit::Color::clearColor());
  // Readers may select and copy the terms, never change them; the outer
  // scroll view does the scrolling.
  textView_->setSelectable(true);
  textView_->setEditable(false);
  textView_->setScrollEnabled(false);
  textView_->setText(protocolText());
  kit::Rect frame = textView_->frame();
  frame.origin.x += kTextMargin;
  // Narrowed before measuring, since the width decides where lines wrap and so how high the text
  // gets: 320 becomes 304.
  frame.size.width -= 2 * kTextMargin;
  textView_->setFrame(frame);
  frame.size = textView_->sizeThatFits({frame.size.width, 0});
  textView_->setFrame(frame);
  return textView_;
}

void KSProtocolAgreementViewController::loadView() {
  // The base call comes first because scrollView() takes its size from view().
  KSEdgePanAbleViewController::loadView();
  view()->addSubview(scrollView());
}

void KSProtocolAgreementViewController::viewDidLoad() {
  KSEdgePanAbleViewController::viewDidLoad();
  setTitle("服务条款");
  UIViewViewDraw::drawCommonBackGroundColor(*view());
}
