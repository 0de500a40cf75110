#pragma once

#include <memory>

#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/View.h"

class ZubTextField;
class ZubVoiceMeterView;

// The main screen's bottom bar, 50 points high: the record button, the query field with a label
// laid over it, the voice meter (hidden until a question is recorded) and the browser box with
// back, forward, stop and reload (hidden until a web page is shown). It only builds and holds the
// views, in their drawing order; the main screen wires their actions. On a wider screen the bar
// stretches and the query field keeps its distance from the right edge. The keyboard reaches the
// record button and the query field first, the browser's buttons last (the focus orders below),
// and back, forward and reload answer Alt+Left, Alt+Right and F5 or Ctrl+R. Main loop only.
class ZubMainToolbar {
 public:
  static constexpr double kHeight = 50;
  // Where the main screen's parts come in the window's Tab order.
  static constexpr int kRecordFocusOrder = 1, kFieldFocusOrder = 2, kConversationFocusOrder = 3,
                       kBrowserFocusOrder = 4;
  // The query field's x and width in its three positions.
  static constexpr double kFieldX = 80, kFieldWidth = 236;
  static constexpr double kFieldXBesideMeter = 241, kFieldWidthBesideMeter = 75;
  static constexpr double kFieldXBesideBrowser = 242, kFieldWidthBesideBrowser = 74;
  // How long the field takes to move and the meter or browser box to fade.
  static constexpr double kAnimation = 0.2;

  // Fade the voice meter in (the field moved beside it, without hint) or out (the field back to
  // its full width with its hint, unless it stays `besideBrowser`) over kAnimation.
  void showVoiceMeter();
  void hideVoiceMeter(bool besideBrowser);

  // Puts the query field at `x` with `width`, keeping its y and height.
  static void moveQueryField(ui::View& field, double x, double width);

  ZubMainToolbar();

  const std::shared_ptr<ui::View>& view() const { return view_; }
  const std::shared_ptr<ui::Button>& recordButton() const { return recordButton_; }
  const std::shared_ptr<ZubTextField>& queryTextField() const { return queryTextField_; }
  const std::shared_ptr<ui::Label>& queryTextLabel() const { return queryTextLabel_; }
  const std::shared_ptr<ZubVoiceMeterView>& microphoneView() const { return microphoneView_; }
  const std::shared_ptr<ui::View>& browserBox() const { return browserBox_; }
  const std::shared_ptr<ui::Button>& backButton() const { return backButton_; }
  const std::shared_ptr<ui::Button>& forwardButton() const { return forwardButton_; }
  const std::shared_ptr<ui::Button>& stopButton() const { return stopButton_; }
  const std::shared_ptr<ui::Button>& refreshButton() const { return refreshButton_; }

  // Gives the record button's highlighted, selected and highlighted-selected states `image`
  // ("bar-mic-on" while recording, "bar-mic-pending" otherwise).
  void setRecordButtonActiveImage(const char* image);

 private:
  std::shared_ptr<ui::View> view_;
  std::shared_ptr<ui::View> browserBox_;
  std::shared_ptr<ui::Button> backButton_;
  std::shared_ptr<ui::Button> forwardButton_;
  std::shared_ptr<ui::Button> stopButton_;
  std::shared_ptr<ui::Button> refreshButton_;
  std::shared_ptr<ZubVoiceMeterView> microphoneView_;
  std::shared_ptr<ui::Button> recordButton_;
  std::shared_ptr<ZubTextField> queryTextField_;
  std::shared_ptr<ui::Label> queryTextLabel_;
};
