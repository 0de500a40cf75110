// What keeping a screen reader's picture of the window costs while a conversation-like table of
// 100 answer rows scrolls (7 points a frame, laid out as the host lays it out before drawing):
//   /0  no screen reader on the bus: the bridge is not there;
//   /1  the bridge is on the bus but nobody listens: views only mark the picture stale;
//   /2  a screen reader listens: each frame the picture is rebuilt and compared, and every
//       change becomes an event body as the bridge sends it.
// The frame's own cost (/0) is the baseline; the difference is the accessibility's.
#include <benchmark/benchmark.h>

#include <string>

#include <glib.h>

#include "ui/AccessibilityChanges.h"
#include "ui/AccessibleTree.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "ui/Window.h"

namespace {

class AnswerRows : public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  size_t numberOfRowsInSection(ui::TableView&, size_t) override { return 100; }
  double heightForRowAtIndexPath(ui::TableView&, ui::IndexPath) override { return 72; }
  std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table,
                                                           ui::IndexPath path) override {
    auto cell = table.dequeueReusableCellWithIdentifier("Answer");
    if (!cell) {
      cell = std::make_shared<ui::TableViewCell>("Answer");
      auto question = std::make_shared<ui::Label>(ui::Rect(8, 4, 304, 20));
      question->setTag(1);
      cell->contentView()->addSubview(question);
      auto feedback = std::make_shared<ui::Button>(ui::Rect(8, 44, 120, 24));
      feedback->setTitle("Good answer", ui::ControlStateNormal);
      cell->contentView()->addSubview(feedback);
    }
    std::string answer = "Answer " + std::to_string(path.row) + ": the station opens at six";
    std::static_pointer_cast<ui::Label>(cell->viewWithTag(1))
        ->setText("Question " + std::to_string(path.row));
    cell->setAccessibilityLabel(answer);
    return cell;
  }
};

// Builds each event's body as the bridge does, and drops it.
struct EventBodies : ui::AccessibleTree::Listener {
  size_t events = 0;
  void send(const char* detail, int index, GVariant* data) {
    GVariant* body = g_variant_new("(siiv@a{sv})", detail, index, 0, data,
                                   g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
    g_variant_unref(g_variant_ref_sink(body));
    ++events;
  }
  GVariant* reference(int id) {
    return g_variant_new("(so)", ":1.42",
                         ("/org/a11y/atspi/accessible/" + std::to_string(id)).c_str());
  }
  void childAdded(const ui::AccessibleTree::Node&, size_t index,
                  const ui::AccessibleTree::Node& child) override {
    send("add", static_cast<int>(index), reference(child.id));
  }
  void childRemoved(const ui::AccessibleTree::Node&, size_t index, int child) override {
    send("remove", static_cast<int>(index), reference(child));
  }
  void nameChanged(const ui::AccessibleTree::Node& node) override {
    send("accessible-name", 0, g_variant_new_string(node.name.c_str()));
  }
  void textChanged(const ui::AccessibleTree::Node& node, const std::string&) override {
    send("insert", 0, g_variant_new_string(node.text.c_str()));
  }
  void stateChanged(const ui::AccessibleTree::Node&, ui::AccessibleTree::State, bool on) override {
    send("showing", on, g_variant_new_int32(0));
  }
};

void BM_ScrollingFrameWithScreenReaderPicture(benchmark::State& state) {
  auto window = std::make_shared<ui::Window>(ui::Window::kScreenSize, 2);
  auto rows = std::make_shared<AnswerRows>();
  auto table = std::make_shared<ui::TableView>(ui::Rect(0, 44, 320, 474));
  table->setDataSource(rows);
  table->setTableDelegate(rows);
  window->addSubview(table);
  window->layoutIfNeeded();

  ui::AccessibleTree tree(window);
  EventBodies bodies;
  bool stale = true;
  if (state.range(0) >= 1)
    ui::AccessibilityChanges::setObserver([&stale](const ui::View*) { stale = true; });
  if (state.range(0) == 2) tree.update();

  double maxOffset = table->maximumContentOffset().y;
  double offset = 0, step = 7;
  size_t nodes = 0;
  for (auto _ : state) {
    offset += step;
    if (offset > maxOffset || offset < 0) {
      step = -step;
      offset += 2 * step;
    }
    table->setContentOffset({0, offset});
    window->layoutIfNeeded();
    if (state.range(0) == 2 && stale) {
      stale = false;
      tree.update(&bodies);
      nodes = tree.size();
    }
  }
  ui::AccessibilityChanges::setObserver(nullptr);
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["events/frame"] =
      benchmark::Counter(static_cast<double>(bodies.events), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ScrollingFrameWithScreenReaderPicture)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
