#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Error.h"
#include "ui/IndexPath.h"
#include "ui/ScrollView.h"
#include "ui/TableViewCell.h"

namespace ui {

class TableView;

// Gives a table its sections, rows and cells. Main loop only.
class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual size_t numberOfSectionsInTableView(TableView& tableView) {
    (void)tableView;
    return 1;
  }
  virtual size_t numberOfRowsInSection(TableView& tableView, size_t section) = 0;
  // The cell of a row that comes into view (usually dequeued by its reuse identifier).
  virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& tableView,
                                                               IndexPath indexPath) = 0;
};

// Heights, header and footer views, and selection of a table. Heights are asked for every row
// before any cell is made. Main loop only.
class TableViewDelegate : public ScrollViewDelegate {
 public:
  // Negative means the table's own default.
  virtual double heightForRowAtIndexPath(TableView& tableView, IndexPath indexPath);
  virtual double heightForHeaderInSection(TableView& tableView, size_t section);
  virtual double heightForFooterInSection(TableView& tableView, size_t section);
  virtual std::shared_ptr<View> viewForHeaderInSection(TableView& tableView, size_t section) {
    (void)tableView;
    (void)section;
    return nullptr;
  }
  virtual std::shared_ptr<View> viewForFooterInSection(TableView& tableView, size_t section) {
    (void)tableView;
    (void)section;
    return nullptr;
  }
  // The row to select in place of `indexPath`, or nothing to select no row.
  virtual std::optional<IndexPath> willSelectRowAtIndexPath(TableView& tableView,
                                                            IndexPath indexPath) {
    (void)tableView;
    return indexPath;
  }
  virtual void didSelectRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
    (void)tableView;
    (void)indexPath;
  }
  // A cell is about to be shown for `indexPath`: the last chance to change its look, after the
  // table has set it up.
  virtual void willDisplayCell(TableView& tableView, TableViewCell& cell, IndexPath indexPath) {
    (void)tableView;
    (void)cell;
    (void)indexPath;
  }
  virtual std::optional<IndexPath> willDeselectRowAtIndexPath(TableView& tableView,
                                                              IndexPath indexPath) {
    (void)tableView;
    return indexPath;
  }
  virtual void didDeselectRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
    (void)tableView;
    (void)indexPath;
  }
};

enum class TableViewStyle { Plain, Grouped };
enum class TableViewCellSeparatorStyle { None, SingleLine };
enum class TableViewRowAnimation {
  Fade = 0,
  Right = 1,
  Left = 2,
  Top = 3,
  Bottom = 4,
  None = 5,
  Middle = 6,
  Automatic = 100
};
enum class TableViewScrollPosition { None = 0, Top = 1, Middle = 2, Bottom = 3 };

// A vertically scrolling list of sections of rows. Cells exist only for the rows in view; a row
// that leaves the view gives its cell back to the reuse queue of its identifier.
//
// Batch updates: between beginUpdates and endUpdates, deletes and reloads name sections and rows
// as they were before the batch, inserts as they are after it. Row operations inside a section
// that the batch inserts, deletes or reloads belong to that section operation. At the end the
// table asks the data source again; the counts must agree (old rows - deleted + inserted = new
// rows, per section and for the sections). An inconsistent batch is returned as an error and the
// table reloads all its data, so it never shows rows that do not match the data source.
// Data source and delegate are weak references. Main loop only.
//
//   table->beginUpdates();
//   table->insertSections({3}, TableViewRowAnimation::Fade);
//   table->deleteRowsAtIndexPaths({{0, 2}}, TableViewRowAnimation::Top);
//   if (auto error = table->endUpdates()) log(error->toString());
class TableView : public ScrollView {
 public:
  AccessibilityRole accessibilityRole() const override { return AccessibilityRole::Table; }
  static constexpr const char* kErrorDomain = "TableView";
  enum ErrorCode : long { InconsistentBatch = 1, InvalidIndex = 2 };

  explicit TableView(const Rect& frame = Rect(), TableViewStyle style = TableViewStyle::Plain);

  TableViewStyle style() const { return style_; }
  std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(std::weak_ptr<TableViewDataSource> dataSource);
  std::shared_ptr<TableViewDelegate> tableDelegate() const { return tableDelegate_.lock(); }
  // Also becomes the scroll view delegate.
  void setTableDelegate(const std::shared_ptr<TableViewDelegate>& delegate);

  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double height);
  double sectionHeaderHeight() const { return sectionHeaderHeight_; }
  void setSectionHeaderHeight(double height);
  double sectionFooterHeight() const { return sectionFooterHeight_; }
  void setSectionFooterHeight(double height);

  TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
  void setSeparatorStyle(TableViewCellSeparatorStyle style);
  const Color& separatorColor() const { return separatorColor_; }
  void setSeparatorColor(const Color& color);
  const std::shared_ptr<View>& tableHeaderView() const { return tableHeaderView_; }
  void setTableHeaderView(std::shared_ptr<View> view);
  const std::shared_ptr<View>& tableFooterView() const { return tableFooterView_; }
  void setTableFooterView(std::shared_ptr<View> view);
  // Whether rows can be selected; rows that can take the Tab focus, and Space or Return on the
  // focused row selects it as a tap does.
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool allows);

  // Rows ahead: when on, the rows within one screen above and below the visible ones get their
  // cells made in quiet moments, one row per step of the window's idle queue. Each is made by the
  // data source, laid out and drawn once off screen (its text, art and pictures made ready), and
  // kept until its row scrolls into view, where it is shown without asking the data source again
  // (willDisplayCell comes then). Prepared cells are no subviews. They go back to their reuse
  // queues when their rows move more than a screen away, on reloadData and on batch updates.
  bool preparesRowsAhead() const { return preparesRowsAhead_; }
  void setPreparesRowsAhead(bool prepares);
  // The row of a cell made ahead and kept; nullptr for others.
  std::shared_ptr<TableViewCell> preparedCellForRowAtIndexPath(IndexPath indexPath) const;

  // Forgets everything and asks the data source and delegate again.
  void reloadData();
  size_t numberOfSections() const { return sections_.size(); }
  size_t numberOfRowsInSection(size_t section) const;

  // A cell from the reuse queue of `identifier` (after its prepareForReuse), or nullptr.
  std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
  // The cell of a visible row; nullptr for a row out of view.
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(IndexPath indexPath) const;
  std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
  std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
  std::vector<IndexPath> indexPathsForVisibleRows() const;
  // The row's rectangle in the table's content; empty for a row that does not exist.
  Rect rectForRowAtIndexPath(IndexPath indexPath) const;
  Rect rectForSection(size_t section) const;
  std::optional<IndexPath> indexPathForRowAtPoint(Point point) const;

  // Scrolls so that the row shows at `position` of the part of the bounds that the content insets
  // leave uncovered (None: the least scroll that shows it whole), within the content's limits. A
  // section's first row counts together with the section's header above it, so that the header
  // is not left above the top.
  void scrollToRowAtIndexPath(IndexPath indexPath, TableViewScrollPosition position, bool animated);

  // Selects the row as a tap on it does: the delegate may redirect or refuse it
  // (willSelectRowAtIndexPath), the row selected before is deselected (if the delegate agrees),
  // then the delegate hears didSelectRowAtIndexPath.
  void selectRowAsUser(IndexPath indexPath);
  // Selection (without the delegate, as code asks for it).
  void selectRowAtIndexPath(std::optional<IndexPath> indexPath, bool animated,
                            TableViewScrollPosition position);
  void deselectRowAtIndexPath(IndexPath indexPath, bool animated);
  std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }

  // Batch updates. Calls outside begin/end form a batch of their own, whose error is kept in
  // lastUpdateError().
  void beginUpdates();
  std::optional<platform::Error> endUpdates();
  void insertSections(const std::set<size_t>& sections, TableViewRowAnimation animation);
  void deleteSections(const std::set<size_t>& sections, TableViewRowAnimation animation);
  void reloadSections(const std::set<size_t>& sections, TableViewRowAnimation animation);
  void insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
  void deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
  void reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
  const std::optional<platform::Error>& lastUpdateError() const { return lastUpdateError_; }

  void layoutSubviews() override;
  void didMoveToWindow() override;
  void touchesBegan(const TouchSet& touches, const Event* event) override;
  void touchesMoved(const TouchSet& touches, const Event* event) override;
  void touchesEnded(const TouchSet& touches, const Event* event) override;
  void touchesCancelled(const TouchSet& touches, const Event* event) override;
  // Space or Return on a focused row of this table selects it (selectRowAsUser).
  bool keyDown(const KeyEvent& event) override;
  // Rows, headers and footers from the top down, whatever order they were added in.
  std::vector<std::shared_ptr<View>> subviewsInFocusOrder() const override;
  // The row after (or before) the focused one's comes into view when it has no cell yet, so that
  // Tab walks on through every row.
  void willMoveFocus(const View& from, bool forward) override;

 protected:
  void contentOffsetDidChange() override;

 private:
  struct Section {
    double top = 0;  // of the header, in content coordinates
    double headerHeight = 0;
    double footerHeight = 0;
    std::vector<double> rowTops;  // relative to the first row
    std::vector<double> rowHeights;
    double height() const;
  };
  struct Batch {
    std::set<size_t> insertedSections, deletedSections, reloadedSections;
    std::set<IndexPath> insertedRows, deletedRows, reloadedRows;
  };

  Section measureSection(TableViewDataSource& source, TableViewDelegate* delegate, size_t section);
  void measureAll();
  void placeSections();
  void recycle(const std::shared_ptr<TableViewCell>& cell);
  void dropAllCells();
  void tileCells();
  // The rows of positive height that meet the band from `top` to `bottom` (content coordinates),
  // in order; `sections` gets the first and last sections that meet it.
  std::vector<IndexPath> rowsBetween(double top, double bottom,
                                     std::pair<size_t, size_t>* sections = nullptr) const;
  // The rows within a screen below and above the visible band, nearest first.
  std::vector<IndexPath> rowsAhead() const;
  void schedulePreparation();
  // One step of preparation: the cell of the next row ahead that has none; false when none is
  // left.
  bool prepareNextRow();
  void dropPreparedCells();
  void tileSectionViews(size_t first, size_t last);
  void configureCell(TableViewCell& cell) const;
  std::optional<platform::Error> applyBatch(const Batch& batch);
  void endImplicitBatch();
  double contentTop() const;

  TableViewStyle style_;
  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> tableDelegate_;
  double rowHeight_ = 44;
  double sectionHeaderHeight_;
  double sectionFooterHeight_;
  TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
  Color separatorColor_ = Color::rgba(0.88, 0.88, 0.88);
  std::shared_ptr<View> tableHeaderView_;
  std::shared_ptr<View> tableFooterView_;
  bool allowsSelection_ = true;
  bool loaded_ = false;
  std::vector<Section> sections_;
  std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
  std::map<IndexPath, std::shared_ptr<TableViewCell>> prepared_;
  bool preparesRowsAhead_ = false;
  // Owns the queued preparation job while there is one (a job outlives no token).
  std::shared_ptr<int> preparation_;
  std::map<size_t, std::shared_ptr<View>> headerViews_;
  std::map<size_t, std::shared_ptr<View>> footerViews_;
  std::unordered_map<std::string, std::vector<std::shared_ptr<TableViewCell>>> reuse_;
  std::optional<IndexPath> selected_;
  std::optional<IndexPath> touched_;
  int updateDepth_ = 0;
  Batch batch_;
  std::optional<platform::Error> lastUpdateError_;
};

}  // namespace ui
