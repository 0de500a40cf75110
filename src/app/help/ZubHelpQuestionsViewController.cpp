/*
 * Lists the questions of one JSON dictionary as a table of bubbles and passes the chosen text to
 * onChoose_. viewDidLoad builds one of two layouts, the help panel's white page or the tutorial's
 * dark page with its own close and Back buttons, so isTutorial_ and statusBarOverContent_ have to
 * be set before the view loads. In both, this controller feeds the table and follows its
 * scrolling, which keeps the fade mask over the visible rows. Rows are read from the dictionary on
 * demand through questionCount and question.
 */
#include "app/help/ZubHelpQuestionsViewController.h"

#include <utility>

#include "app/ZubColors.h"
#include "app/tutorial/ZubTutorialChrome.h"
#include "platform/Json.h"
#include "ui/Font.h"
#include "ui/GradientLayer.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/TableViewCell.h"

namespace {

constexpr double kSideInset = 16;
constexpr double kBarHeight = 44;
constexpr double kMaxHeaderHeight = 10000;
constexpr double kAccessorySide = 15;

}  // namespace

ZubHelpQuestionsViewController::ZubHelpQuestionsViewController(nlohmann::json typeDictionary)
    : typeDictionary_(std::move(typeDictionary)) {
  // The list starts below the white bar.
  setEdgesForExtendedLayout(ui::RectEdgeNone);
}

std::string ZubHelpQuestionsViewController::text(const char* key) const {
  // A missing key or a value of another type reads as empty text, because get would throw on
  // anything but a string.
  const nlohmann::json* value = platform::Json::member(typeDictionary_, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

size_t ZubHelpQuestionsViewController::questionCount() const {
  const nlohmann::json* list = platform::Json::member(typeDictionary_, "questions");
  // Anything but an array counts as no questions, so the table is simply empty.
  return list != nullptr && list->is_array() ? list->size() : 0;
}

std::string ZubHelpQuestionsViewController::question(size_t index) const {
  // This check does more than bound the index: a count above it proves that "questions" is there
  // and is an array, which the const operator[] below relies on.
  if (index >= questionCount()) return {};
  const nlohmann::json& value = typeDictionary_["questions"][index];
  // An entry that is not a string keeps its row but reads as empty, so the indices of the others
  // do not shift.
  return value.is_string() ? value.get<std::string>() : std::string();
}

void ZubHelpQuestionsViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  setTitle(text("title"));
  if (isTutorial_) {
    viewDidLoadInTutorial();
    return;
  }
  view()->setBackgroundColor(ui::Color::white());
  double W = view()->bounds().width();
  auto nav = navigationController();
  // The height comes from the whole stack less the 44 points of the bar: a stack 443 high gives a
  // table of 399.
  double navHeight = nav ? nav->view()->bounds().height() : view()->bounds().height();

  tableView_ = std::make_shared<ui::TableView>(
      ui::Rect(kSideInset, 0, W - 2 * kSideInset, navHeight - kBarHeight),
      ui::TableViewStyle::Plain);
  tableView_->setRowHeight(kRowHeight);
  tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  tableView_->setBackgroundColor(ui::Color::white());
  // shared_from_this works only once a shared_ptr owns the controller, so this could not be done
  // in the constructor.
  auto self = std::static_pointer_cast<ZubHelpQuestionsViewController>(shared_from_this());
  tableView_->setDataSource(self);
  tableView_->setTableDelegate(self);

  double width = tableView_->bounds().width();
  auto label = std::make_shared<ui::Label>();
  label->setFont(ui::Font::fontWithName("HelveticaNeue-Light", 14));
  label->setNumberOfLines(0);
  label->setTextColor(ui::Color(ZubColors::zubBlackColor()));
  label->setBackgroundColor(ui::Color::clear());
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setText(text("description"));
  double height = 0;
  // Without a description the height stays 0 and so does the header's, which leaves no gap above
  // the first bubble.
  if (!label->text().empty()) {
    // The limit is far taller than any likely text, so only the width shapes the wrapping and the
    // label reports the height it needs.
    height =
        std::min(kMaxHeaderHeight, label->sizeThatFits(ui::Size{width, kMaxHeaderHeight}).height);
  }
  label->setFrame(ui::Rect(0, 0, width, height));
  // The description stands as far from the first bubble as the bubbles from each other.
  auto header =
      std::make_shared<ui::View>(ui::Rect(0, 0, width, height > 0 ? height + kBubbleInset : 0));
  header->setBackgroundColor(ui::Color::clear());
  header->addSubview(label);
  // The header is handed over once its frame is final, as the table makes room by the height it
  // finds there.
  tableView_->setTableHeaderView(header);
  view()->addSubview(tableView_);
  // The stack may already be on screen when this list loads, so the mask is made here too.
  makeMaskIfNeeded();
}

void ZubHelpQuestionsViewController::viewDidLoadInTutorial() {
  // The page fills the tutorial's stack, which has no bar.
  auto nav = navigationController();
  // Taken over first, because every position below is worked out from this width and height.
  if (nav && nav->isViewLoaded()) view()->setFrame(nav->view()->bounds());
  double W = view()->bounds().width();
  double H = view()->bounds().height();
  // The room for the status bar moves the upper edges only. It is added to each y and taken from
  // each height, so with H at 480 the page ends at 431 and the table at 403 with or without it.
  double top = statusBarOverContent_ ? ZubTutorialChrome::kStatusBarHeight : 0;
  view()->setBackgroundColor(ui::Color(ZubColors::zubNearBlackColor()));
  auto pageImage = ui::Image::named("tutorial-page");
  if (pageImage) pageImage = pageImage->resizable({47, 0, 8, 0});
  auto page = std::make_shared<ui::ImageView>(pageImage);
  page->setFrame(ui::Rect(5, top, W - 10, H - 49 - top));
  view()->addSubview(page);

  tableView_ = std::make_shared<ui::TableView>(ui::Rect(16, top + 45, W - 32, H - 122 - top),
                                               ui::TableViewStyle::Plain);
  tableView_->setRowHeight(kRowHeight);
  tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  tableView_->setBackgroundColor(ui::Color(ZubColors::zubLightGreyColor()));
  auto self = std::static_pointer_cast<ZubHelpQuestionsViewController>(shared_from_this());
  tableView_->setDataSource(self);
  tableView_->setTableDelegate(self);

  double width = tableView_->bounds().width();
  // Unlike the panel's header, this one has a fixed height, so the texts have to fit the places
  // given to them.
  auto header = std::make_shared<ui::View>(ui::Rect(0, 0, width, kTutorialHeaderHeight));
  header->setBackgroundColor(ui::Color::clear());
  auto bubbleImage = ui::Image::named("tutorial-questionlist-bubble");
  if (bubbleImage) bubbleImage = bubbleImage->resizable({20, 0, 9, 0});
  auto bubble = std::make_shared<ui::ImageView>(bubbleImage);
  bubble->setFrame(ui::Rect(0, 0, width, 118));
  header->addSubview(bubble);
  auto title = std::make_shared<ui::Label>(ui::Rect(8, 20, width - 16, 30));
  title->setFont(ui::Font::fontWithName("HelveticaNeue", 24));
  title->setTextColor(ui::Color(ZubColors::zubBlackColor()));
  title->setBackgroundColor(ui::Color::clear());
  title->setTextAlignment(ui::TextAlignment::Center);
  title->setText(text("title"));
  header->addSubview(title);
  auto description = std::make_shared<ui::Label>(ui::Rect(8, 55, width - 16, 55));
  description->setFont(ui::Font::fontWithName("HelveticaNeue-Light", 14));
  // At most four lines, as the label cannot grow beyond its 55 points.
  description->setNumberOfLines(4);
  description->setTextColor(ui::Color(ZubColors::zubBlackColor()));
  description->setBackgroundColor(ui::Color::clear());
  description->setTextAlignment(ui::TextAlignment::Center);
  description->setText(text("description"));
  header->addSubview(description);
  tableView_->setTableHeaderView(header);
  view()->addSubview(tableView_);

  // The buttons sit in this controller's own view and keep their functions, so a strong pointer
  // there would form a cycle.
  std::weak_ptr<ZubHelpQuestionsViewController> weak = self;
  view()->addSubview(ZubTutorialChrome::makeCloseButton(W, H, [weak] {
    auto self = weak.lock();
    // The handler is looked up at the moment of the tap, so it may be set or changed after the
    // view has loaded.
    if (self && self->onClose_) self->onClose_();
  }));

  auto back = ui::Button::buttonWithType(ui::ButtonType::Custom);
  back->setTitle("Back", ui::ControlStateNormal);
  back->setTitleFont(ui::Font::fontWithName("HelveticaNeue-Light", 21));
  back->setTitleColor(ui::Color(ZubColors::zubMidGreyColor()), ui::ControlStateNormal);
  back->setTitleColor(ui::Color(ZubColors::zubHighlightColor()), ui::ControlStateHighlighted);
  back->titleLabel()->setTextAlignment(ui::TextAlignment::Right);
  // Back reuses the bottom bar's chevron, mirrored to point the other way; a missing picture
  // leaves the button with its title alone.
  for (auto [name, state] : {std::pair{"bottom-chevron", ui::ControlStateNormal},
                             std::pair{"bottom-chevron-highlight", ui::ControlStateHighlighted}}) {
    auto image = ui::Image::named(name);
    back->setImage(image ? image->mirrored() : nullptr, state);
  }
  back->setImageEdgeInsets({0, 10, 1, 0});
  back->setTitleEdgeInsets({0, 13, 2, 0});
  back->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Left);
  back->setFrame(ui::Rect(0, H - 44, 125, 44));
  back->setAccessibilityLabel("Back");
  back->addTarget(
      [weak](ui::Control&, const ui::Event*) {
        if (auto self = weak.lock()) self->previous();
      },
      ui::ControlEventTouchUpInside);
  view()->addSubview(back);
  makeMaskIfNeeded();
}

void ZubHelpQuestionsViewController::previous() {
  // Outside a stack there is nothing to go back to, and the tap does nothing.
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void ZubHelpQuestionsViewController::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  makeMaskIfNeeded();
}

void ZubHelpQuestionsViewController::makeMaskIfNeeded() {
  // Made once, with the size the table has at that moment; a later change of the table's frame
  // does not reach the mask.
  if (maskLayer_ || !tableView_) return;
  maskLayer_ = ui::GradientLayer::verticalEdgeFade(tableView_->frame().size, 0.01);
  maskLayer_->setPosition(ui::Point{0, tableView_->contentOffset().y});
  tableView_->setMaskLayer(maskLayer_);
}

size_t ZubHelpQuestionsViewController::numberOfRowsInSection(ui::TableView&, size_t) {
  return questionCount();
}

std::shared_ptr<ui::TableViewCell> ZubHelpQuestionsViewController::cellForRowAtIndexPath(
    ui::TableView& tableView, ui::IndexPath indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
  // What is the same for every row is set only when a cell is made. Reused cells keep it,
  // including the text colour picked for the tutorial or the panel.
  if (!cell) {
    cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    auto label = cell->textLabel();
    label->setTextColor(isTutorial_ ? ui::Color(ZubColors::zubLightGreyColor())
                                    : ui::Color::white());
    label->setFont(ui::Font::fontWithName("MarkerFelt-Thin", 14));
    // A long question is first shrunk, from 14 points down to 12 at the least.
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(12);
    auto background =
        std::make_shared<ui::ImageView>(ui::Image::named("tutorial-question-cell"),
                                        ui::Image::named("tutorial-question-cell-highlight"));
    cell->setBackgroundView(background);
    cell->setSelectedBackgroundView(
        std::make_shared<ui::ImageView>(ui::Image::named("tutorial-question-cell-highlight")));
    cell->contentView()->setBackgroundColor(ui::Color::clear());
    cell->setBackgroundColor(ui::Color::clear());
    cell->setOpaque(false);
    // The accessory is an empty view: it shows nothing but takes up 15 points at the end of the
    // row, which the text then leaves free.
    cell->setAccessoryView(
        std::make_shared<ui::View>(ui::Rect(0, 0, kAccessorySide, kAccessorySide)));
  }
  // Set on every call, because a reused cell still carries the text of the row it showed before.
  std::string text = question(indexPath.row);
  cell->textLabel()->setText(text);
  cell->setAccessibilityLabel(text);
  return cell;
}

void ZubHelpQuestionsViewController::willDisplayCell(ui::TableView&, ui::TableViewCell& cell,
                                                     ui::IndexPath) {
  // Repeated just before the cell is shown, so that a background the label has picked up since it
  // was made does not cover the bubble.
  if (auto label = cell.textLabel()) label->setBackgroundColor(ui::Color::clear());
}

void ZubHelpQuestionsViewController::didSelectRowAtIndexPath(ui::TableView&,
                                                             ui::IndexPath indexPath) {
  std::string chosen = question(indexPath.row);
  // A row without readable text can be tapped but chooses nothing.
  if (chosen.empty()) return;
  if (onChoose_) onChoose_(chosen);
}

void ZubHelpQuestionsViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
  // Scrolling can be reported before the mask exists, and only this controller's own table may
  // move it.
  if (!maskLayer_ || &scrollView != tableView_.get()) return;
  // The mask lies in the scrolling content: at offset 120 the visible part begins at y 120, and a
  // mask left at 0 would slide away with the rows.
  maskLayer_->setPosition(ui::Point{0, scrollView.contentOffset().y});
  // Asks for a redraw with the mask in its new place.
  scrollView.setNeedsDisplay();
}
