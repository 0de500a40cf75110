/*
 * Shows sections of rows in a scroll view and keeps cells in the view tree just for rows that meet
 * the visible band. Measuring asks the data source and delegate for counts and heights and stores
 * them per section; placing turns them into positions and a content size; tiling then matches
 * cells to the scroll offset. Setters clear loaded_ to have the next layout measure again, while
 * scrolling only tiles. Cells that leave the band go to queues by identifier, from which the data
 * source can take them back. Batched updates are checked against the data source's new counts
 * before cells and selection move to their new index paths.
 */
#include "ui/TableView.h"

#include <algorithm>

#include "platform/Log.h"
#include "ui/OffscreenRender.h"
#include "ui/Window.h"

namespace ui {

namespace {

platform::Error batchError(long code, const std::string& what) {
  return platform::Error(TableView::kErrorDomain, code, "Invalid table update: " + what);
}

// Where an old index goes when `removed` old indices go and `inserted` new ones come.
size_t mapIndex(size_t old, const std::set<size_t>& removed, const std::set<size_t>& inserted) {
  // Removed indices use the old numbering and inserted ones the final numbering, so removals are
  // subtracted first. Insertions must then be walked in ascending order, because each one at or
  // before the index pushes it along for the next comparison. With old 5, removed {1, 3} and
  // inserted {0, 4}: 5 - 2 = 3, then 0 makes it 4 and 4 makes it 5. An index that is itself
  // removed has no meaningful result, so callers rule that out first.
  size_t k = old - static_cast<size_t>(std::distance(removed.begin(), removed.lower_bound(old)));
  for (size_t i : inserted) {
    if (i <= k) {
      ++k;
    } else {
      break;
    }
  }
  return k;
}

// Starts at the section's first possible path and stops at the next section, which relies on the
// set being ordered by section and then by row.
std::set<size_t> rowsIn(const std::set<IndexPath>& paths, size_t section) {
  std::set<size_t> rows;
  for (auto it = paths.lower_bound({section, 0}); it != paths.end() && it->section == section;
       ++it) {
    rows.insert(it->row);
  }
  return rows;
}

}  // namespace

double TableViewDelegate::heightForRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
  (void)tableView;
  (void)indexPath;
  // A negative height means no opinion, and measureSection then takes the table's own row height.
  // Zero is a real answer: such a row keeps its index but gets no cell.
  return -1;
}

double TableViewDelegate::heightForHeaderInSection(TableView& tableView, size_t section) {
  (void)tableView;
  (void)section;
  return -1;
}

double TableViewDelegate::heightForFooterInSection(TableView& tableView, size_t section) {
  (void)tableView;
  (void)section;
  return -1;
}

// Row tops count from the first row, so the last top plus the last height is the height of all the
// rows without adding them up again.
double TableView::Section::height() const {
  double rows = rowTops.empty() ? 0 : rowTops.back() + rowHeights.back();
  return headerHeight + rows + footerHeight;
}

TableView::TableView(const Rect& frame, TableViewStyle style)
    : ScrollView(frame),
      style_(style),
      sectionHeaderHeight_(style == TableViewStyle::Grouped ? 10 : 0),
      sectionFooterHeight_(style == TableViewStyle::Grouped ? 10 : 0) {
  setBackgroundColor(style == TableViewStyle::Grouped ? Color::rgba(0.94, 0.94, 0.96)
                                                      : Color::white());
  setClipsToBounds(true);
}

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource) {
  dataSource_ = std::move(dataSource);
  // Measuring waits for the next layout, so several setters in a row cost one pass. Unlike
  // reloadData, this path leaves the selection in place.
  loaded_ = false;
  setNeedsLayout();
}

void TableView::setTableDelegate(const std::shared_ptr<TableViewDelegate>& delegate) {
  tableDelegate_ = delegate;
  // The same object also serves as the scroll view's delegate, so both roles change together.
  setDelegate(delegate);
  loaded_ = false;
  setNeedsLayout();
}

void TableView::setRowHeight(double height) {
  rowHeight_ = height;
  loaded_ = false;
  setNeedsLayout();
}

void TableView::setSectionHeaderHeight(double height) {
  sectionHeaderHeight_ = height;
  loaded_ = false;
  setNeedsLayout();
}

void TableView::setSectionFooterHeight(double height) {
  sectionFooterHeight_ = height;
  loaded_ = false;
  setNeedsLayout();
}

void TableView::setSeparatorStyle(TableViewCellSeparatorStyle style) {
  separatorStyle_ = style;
  for (auto& [path, cell] : visible_) configureCell(*cell);
}

void TableView::setSeparatorColor(const Color& color) {
  separatorColor_ = color;
  for (auto& [path, cell] : visible_) configureCell(*cell);
}

// Applies the table-wide settings to one cell. The setters walk just the visible cells; a cell
// prepared ahead passes through here again when tileCells shows it, so it picks up settings
// changed in the meantime.
void TableView::configureCell(TableViewCell& cell) const {
  cell.setSeparatorColor(separatorStyle_ == TableViewCellSeparatorStyle::None ? Color::clear()
                                                                              : separatorColor_);
  cell.setFocusPolicy(allowsSelection_ ? FocusPolicy::Tab : FocusPolicy::None);
}

void TableView::setAllowsSelection(bool allows) {
  allowsSelection_ = allows;
  for (auto& [path, cell] : visible_) configureCell(*cell);
}

// Cells are inserted at the front of the subview list as they appear, so that list does not follow
// the screen. Sorting by top edge makes focus go down the table, and the stable sort keeps views
// with equal tops in subview order.
std::vector<std::shared_ptr<View>> TableView::subviewsInFocusOrder() const {
  std::vector<std::shared_ptr<View>> ordered = subviews();
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    return a->frame().minY() < b->frame().minY();
  });
  return ordered;
}

// Rows outside the band have no cell that could take the focus. This finds the row after or before
// the focused one and, when it has no visible cell, scrolls to it and lays out at once, so that
// the cell exists before the focus moves.
void TableView::willMoveFocus(const View& from, bool forward) {
  // The row of the focused view, or of the row that holds it.
  const View* row = &from;
  for (auto parent = row->superview(); parent && parent.get() != this;
       parent = parent->superview()) {
    row = parent.get();
  }
  auto* cell = dynamic_cast<const TableViewCell*>(row);
  std::optional<IndexPath> path = cell ? indexPathForCell(cell) : std::nullopt;
  if (!path) return;
  std::optional<IndexPath> next;
  if (forward) {
    // The first pass tries the following row of the same section; later passes try row 0, which
    // skips empty sections.
    for (size_t section = path->section; section < sections_.size() && !next; ++section) {
      size_t first = section == path->section ? path->row + 1 : 0;
      if (first < sections_[section].rowHeights.size()) next = IndexPath{section, first};
    }
  } else if (path->row > 0) {
    next = IndexPath{path->section, path->row - 1};
  } else {
    // The test compares before it decrements, so section 0 is still tried and the body never sees
    // a wrapped index. Going back from (2, 0) with section 1 empty and three rows in section 0
    // gives (0, 2).
    for (size_t section = path->section; section-- > 0 && !next;) {
      size_t count = sections_[section].rowHeights.size();
      if (count > 0) next = IndexPath{section, count - 1};
    }
  }
  if (!next || cellForRowAtIndexPath(*next)) return;
  scrollToRowAtIndexPath(*next, TableViewScrollPosition::None, false);
  layoutIfNeeded();
}

bool TableView::keyDown(const KeyEvent& event) {
  if (!(event.is(Key::Return) || event.isCharacter(' '))) return false;
  Window* shownIn = window();
  auto focused = shownIn ? shownIn->firstResponder() : nullptr;
  auto* cell = dynamic_cast<TableViewCell*>(focused.get());
  // The cell itself must have the focus and be a direct child of this table; with the focus on
  // another kind of view inside a cell, the key is left unhandled.
  if (cell == nullptr || cell->superview().get() != this) return false;
  std::optional<IndexPath> path = indexPathForCell(cell);
  if (!path) return false;
  // A held key selects once. Its repeats, and keys on a table without selection, still count as
  // handled.
  if (!event.repeat && allowsSelection_) selectRowAsUser(*path);
  return true;
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
  if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
  tableHeaderView_ = std::move(view);
  if (tableHeaderView_) addSubview(tableHeaderView_);
  // The view's own height decides the room it gets, and everything below shifts by it. A table
  // that is not loaded needs no placing here, since measureAll does it.
  if (loaded_) placeSections();
  setNeedsLayout();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
  if (tableFooterView_) tableFooterView_->removeFromSuperview();
  tableFooterView_ = std::move(view);
  if (tableFooterView_) addSubview(tableFooterView_);
  if (loaded_) placeSections();
  setNeedsLayout();
}

size_t TableView::numberOfRowsInSection(size_t section) const {
  return section < sections_.size() ? sections_[section].rowHeights.size() : 0;
}

// Heights come from the delegate first, with the table's defaults for negative answers. The result
// is independent of the section's position; placeSections fills in the top later.
TableView::Section TableView::measureSection(TableViewDataSource& source,
                                             TableViewDelegate* delegate, size_t section) {
  Section s;
  size_t rows = source.numberOfRowsInSection(*this, section);
  s.headerHeight = delegate ? delegate->heightForHeaderInSection(*this, section) : -1;
  if (s.headerHeight < 0) s.headerHeight = sectionHeaderHeight_;
  s.footerHeight = delegate ? delegate->heightForFooterInSection(*this, section) : -1;
  if (s.footerHeight < 0) s.footerHeight = sectionFooterHeight_;
  s.rowTops.resize(rows);
  s.rowHeights.resize(rows);
  double y = 0;
  for (size_t r = 0; r < rows; ++r) {
    double h = delegate ? delegate->heightForRowAtIndexPath(*this, {section, r}) : -1;
    if (h < 0) h = rowHeight_;
    // Tops are running sums that do not decrease as long as heights are not negative, which the
    // binary searches rely on. Heights 44, 60 and 44 give tops 0, 44 and 104.
    s.rowTops[r] = y;
    s.rowHeights[r] = h;
    y += h;
  }
  return s;
}

void TableView::measureAll() {
  sections_.clear();
  auto source = dataSource();
  if (source) {
    auto delegate = tableDelegate();
    size_t count = source->numberOfSectionsInTableView(*this);
    sections_.reserve(count);
    for (size_t i = 0; i < count; ++i)
      sections_.push_back(measureSection(*source, delegate.get(), i));
  }
  // Without a data source the table still counts as loaded, with no sections, so its header and
  // footer views are placed and layout does not measure again each time.
  loaded_ = true;
  placeSections();
}

double TableView::contentTop() const {
  return tableHeaderView_ ? tableHeaderView_->frame().height() : 0;
}

// Stacks the header view, the sections and the footer view from measured heights, asking neither
// data source nor delegate. With a header view of 50 and sections of 108 and 64, the section tops
// are 50 and 158 and the content is 222 high when there is no footer view.
void TableView::placeSections() {
  double width = bounds().width();
  double y = contentTop();
  if (tableHeaderView_) tableHeaderView_->setFrame(Rect(0, 0, width, y));
  for (auto& s : sections_) {
    s.top = y;
    y += s.height();
  }
  if (tableFooterView_) {
    tableFooterView_->setFrame(Rect(0, y, width, tableFooterView_->frame().height()));
    y += tableFooterView_->frame().height();
  }
  setContentSize({width, y});
}

// Works at once instead of waiting for layout. Selection and touch are cleared because their index
// paths may name other rows in the new data.
void TableView::reloadData() {
  dropAllCells();
  selected_.reset();
  touched_.reset();
  measureAll();
  tileCells();
}

void TableView::recycle(const std::shared_ptr<TableViewCell>& cell) {
  cell->removeFromSuperview();
  // A cell without an identifier cannot be asked for again, so the table just lets go of it.
  if (!cell->reuseIdentifier().empty()) reuse_[cell->reuseIdentifier()].push_back(cell);
}

void TableView::dropAllCells() {
  for (auto& [path, cell] : visible_) recycle(cell);
  visible_.clear();
  // Prepared cells are keyed by index path like the visible ones, so they must go too when the
  // paths lose their meaning. Section views have no reuse queue and are requested from the
  // delegate again.
  dropPreparedCells();
  for (auto& [section, view] : headerViews_) view->removeFromSuperview();
  for (auto& [section, view] : footerViews_) view->removeFromSuperview();
  headerViews_.clear();
  footerViews_.clear();
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(
    const std::string& identifier) {
  auto it = reuse_.find(identifier);
  if (it == reuse_.end() || it->second.empty()) return nullptr;
  auto cell = it->second.back();
  it->second.pop_back();
  // The reset happens as the cell leaves its queue, just before the data source fills it. Null
  // tells the data source to make a new cell.
  cell->prepareForReuse();
  return cell;
}

Rect TableView::rectForSection(size_t section) const {
  if (section >= sections_.size()) return Rect();
  const Section& s = sections_[section];
  return Rect(0, s.top, bounds().width(), s.height());
}

// Adds three offsets: the section's top in the content, its header, and the row's top among the
// rows. An index path out of range gives a default rectangle, and the selection methods test for
// an empty one to reject missing rows.
Rect TableView::rectForRowAtIndexPath(IndexPath indexPath) const {
  if (indexPath.section >= sections_.size()) return Rect();
  const Section& s = sections_[indexPath.section];
  if (indexPath.row >= s.rowHeights.size()) return Rect();
  return Rect(0, s.top + s.headerHeight + s.rowTops[indexPath.row], bounds().width(),
              s.rowHeights[indexPath.row]);
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point point) const {
  // Finds the first section that starts below the point and steps back one. Of several sections
  // with the same top this picks the last, so sections of zero height do not hide the one after
  // them.
  auto it = std::upper_bound(sections_.begin(), sections_.end(), point.y,
                             [](double y, const Section& s) { return y < s.top; });
  if (it == sections_.begin()) return std::nullopt;
  --it;
  // The point is now measured from the first row. With a section top of 100, a header of 20 and
  // two rows of 44, y = 170 gives 50, which is in row 1 (44 to 88). A point in the header gives a
  // negative value and one in the footer lies past the last row, so neither names a row. A row's
  // bottom edge belongs to what follows it.
  double local = point.y - it->top - it->headerHeight;
  auto row = std::upper_bound(it->rowTops.begin(), it->rowTops.end(), local);
  if (row == it->rowTops.begin()) return std::nullopt;
  size_t r = static_cast<size_t>(row - it->rowTops.begin()) - 1;
  if (local >= it->rowTops[r] + it->rowHeights[r]) return std::nullopt;
  return IndexPath{static_cast<size_t>(it - sections_.begin()), r};
}

// Returns the rows that overlap the band, in ascending order, leaving out rows of zero height and
// rows that merely touch an edge. The section range also covers sections of which just the header
// or footer meets the band, so that their views can be tiled.
std::vector<IndexPath> TableView::rowsBetween(double top, double bottom,
                                              std::pair<size_t, size_t>* sections) const {
  // The sections that meet the band.
  auto first = std::upper_bound(sections_.begin(), sections_.end(), top,
                                [](double y, const Section& s) { return y < s.top; });
  if (first != sections_.begin()) --first;
  size_t firstSection = static_cast<size_t>(first - sections_.begin());
  size_t lastSection = firstSection;
  std::vector<IndexPath> rows;
  for (size_t si = firstSection; si < sections_.size(); ++si) {
    const Section& s = sections_[si];
    if (s.top >= bottom) break;
    lastSection = si;
    double rowsTop = s.top + s.headerHeight;
    // Starts at the row that holds the band's top, or at row 0 when the section begins inside the
    // band. With rows of 44 starting at 100 and a band from 150 to 230, the search for 50 gives
    // row 1 (144 to 188); row 2 starts at 188 and is taken too.
    auto row = std::upper_bound(s.rowTops.begin(), s.rowTops.end(), top - rowsTop);
    size_t r = row == s.rowTops.begin() ? 0 : static_cast<size_t>(row - s.rowTops.begin()) - 1;
    for (; r < s.rowTops.size() && rowsTop + s.rowTops[r] < bottom; ++r) {
      if (rowsTop + s.rowTops[r] + s.rowHeights[r] > top && s.rowHeights[r] > 0) {
        rows.push_back({si, r});
      }
    }
  }
  // A table without sections reports {0, 0}, so tileSectionViews must check for that case itself.
  if (sections) *sections = {firstSection, sections_.empty() ? 0 : lastSection};
  return rows;
}

// Brings the cells in line with the current scroll offset. The bounds' origin is that offset, so
// the visible band can be compared directly with section and row positions.
void TableView::tileCells() {
  auto source = dataSource();
  if (!source) {
    dropAllCells();
    return;
  }
  double top = bounds().y(), bottom = bounds().y() + bounds().height();
  std::pair<size_t, size_t> sections;
  std::vector<IndexPath> wanted = rowsBetween(top, bottom, &sections);
  // Cells that left the band go back to their queues first, so new rows can reuse them; so do
  // cells made ahead for rows now more than a screen away.
  for (auto it = visible_.begin(); it != visible_.end();) {
    // The binary search depends on rowsBetween returning its paths in order.
    if (!std::binary_search(wanted.begin(), wanted.end(), it->first)) {
      recycle(it->second);
      it = visible_.erase(it);
    } else {
      ++it;
    }
  }
  // Prepared rows are kept within one view height on either side. With a height of 480 and an
  // offset of 960, those between 480 and 1920 stay.
  const double ahead = bounds().height();
  for (auto it = prepared_.begin(); it != prepared_.end();) {
    Rect row = rectForRowAtIndexPath(it->first);
    if (row.maxY() <= top - ahead || row.minY() >= bottom + ahead) {
      recycle(it->second);
      it = prepared_.erase(it);
    } else {
      ++it;
    }
  }
  for (IndexPath path : wanted) {
    // The lookup adds an empty entry for a new row, and the block below fills it before moving on.
    // A prepared cell moves from one map to the other, so no cell is owned by both.
    auto& cell = visible_[path];
    if (!cell) {
      auto prepared = prepared_.find(path);
      if (prepared != prepared_.end()) {
        cell = prepared->second;
        prepared_.erase(prepared);
      } else {
        cell = source->cellForRowAtIndexPath(*this, path);
      }
      // A blank cell stands in when the data source has none, so the visible map holds no null
      // cells and its other users need not check.
      if (!cell) cell = std::make_shared<TableViewCell>();
      configureCell(*cell);
      // Selection belongs to the index path, not the cell, so a selected row that scrolls back in
      // has to be marked again.
      if (selected_ == path) cell->setSelected(true, false);
      // The delegate comes after the table's own settings, so its changes to the cell are the ones
      // that last. For a prepared row this is the first such call, since preparing does not
      // announce it.
      if (auto delegate = tableDelegate()) delegate->willDisplayCell(*this, *cell, path);
      // Inserting at the front of the list keeps cells behind the section views, which are added
      // at its end.
      insertSubview(cell, 0);
    }
    // Cells that stayed are placed as well, because an update or a new width may have moved their
    // rows.
    cell->setFrame(rectForRowAtIndexPath(path));
  }
  tileSectionViews(sections.first, sections.second);
  if (preparesRowsAhead_) schedulePreparation();
}

// Removes header and footer views outside the given sections, then requests the missing ones from
// the delegate. They scroll with their section and do not stick to the top edge.
void TableView::tileSectionViews(size_t first, size_t last) {
  auto delegate = tableDelegate();
  auto tile = [&](std::map<size_t, std::shared_ptr<View>>& views, bool header) {
    for (auto it = views.begin(); it != views.end();) {
      if (it->first < first || it->first > last) {
        it->second->removeFromSuperview();
        it = views.erase(it);
      } else {
        ++it;
      }
    }
    if (!delegate || sections_.empty()) return;
    for (size_t si = first; si <= last && si < sections_.size(); ++si) {
      const Section& s = sections_[si];
      double height = header ? s.headerHeight : s.footerHeight;
      if (height <= 0) continue;
      auto& view = views[si];
      if (!view) {
        view = header ? delegate->viewForHeaderInSection(*this, si)
                      : delegate->viewForFooterInSection(*this, si);
        // The empty entry is removed again, so the map holds real views only. The delegate is
        // asked anew at the next tiling.
        if (!view) {
          views.erase(si);
          continue;
        }
        addSubview(view);
      }
      // The footer's top is counted back from the section's bottom, which takes header and rows
      // into account.
      double y = header ? s.top : s.top + s.height() - s.footerHeight;
      view->setFrame(Rect(0, y, bounds().width(), height));
    }
  };
  tile(headerViews_, true);
  tile(footerViews_, false);
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(IndexPath indexPath) const {
  auto it = visible_.find(indexPath);
  return it == visible_.end() ? nullptr : it->second;
}

// Searches the visible cells alone, so a cell that is prepared or waiting in a queue has no index
// path.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
  for (const auto& [path, visibleCell] : visible_) {
    if (visibleCell.get() == cell) return path;
  }
  return std::nullopt;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
  std::vector<std::shared_ptr<TableViewCell>> cells;
  for (const auto& [path, cell] : visible_) cells.push_back(cell);
  return cells;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
  std::vector<IndexPath> paths;
  for (const auto& [path, cell] : visible_) paths.push_back(path);
  return paths;
}

void TableView::setPreparesRowsAhead(bool prepares) {
  if (preparesRowsAhead_ == prepares) return;
  preparesRowsAhead_ = prepares;
  if (prepares) {
    schedulePreparation();
  } else {
    // A preparation job that is still queued notices the changed setting on its next turn and ends
    // itself.
    dropPreparedCells();
  }
}

std::shared_ptr<TableViewCell> TableView::preparedCellForRowAtIndexPath(IndexPath indexPath) const {
  auto it = prepared_.find(indexPath);
  return it == prepared_.end() ? nullptr : it->second;
}

// Lists the rows within one view height of the band in the order they should be prepared: those
// below first, then those above, each from the nearest outwards. Rows already prepared are
// included, and callers skip them. The visibility check drops rows that straddle an edge and so
// lie in both bands.
std::vector<IndexPath> TableView::rowsAhead() const {
  double top = bounds().y(), bottom = bounds().y() + bounds().height();
  double ahead = bounds().height();
  std::vector<IndexPath> rows;
  for (IndexPath path : rowsBetween(bottom, bottom + ahead)) {
    if (!visible_.count(path)) rows.push_back(path);
  }
  std::vector<IndexPath> above = rowsBetween(top - ahead, top);
  for (auto it = above.rbegin(); it != above.rend(); ++it) {
    if (!visible_.count(*it)) rows.push_back(*it);
  }
  return rows;
}

void TableView::schedulePreparation() {
  Window* host = window();
  // A non-null preparation_ means a job is already queued, so at most one runs per table.
  // Preparing also needs measured rows, a data source and a window whose idle queue can run it.
  if (!preparesRowsAhead_ || preparation_ || !loaded_ || !host || !dataSource()) return;
  auto rows = rowsAhead();
  if (std::all_of(rows.begin(), rows.end(),
                  [&](IndexPath path) { return prepared_.count(path); })) {
    return;
  }
  preparation_ = std::make_shared<int>(0);
  // The queue holds the table weakly, so a pending job does not keep it alive; a table that is
  // gone ends the job.
  std::weak_ptr<View> weak = weak_from_this();
  host->idleQueue().add(preparation_, [weak] {
    auto view = weak.lock();
    return view && static_cast<TableView&>(*view).prepareNextRow();
  });
}

// Makes one cell per turn, so input and drawing can run in between. True asks for another turn.
// The list of rows is worked out afresh each time because scrolling may have moved the band since
// the last turn.
bool TableView::prepareNextRow() {
  auto source = dataSource();
  if (preparesRowsAhead_ && loaded_ && source) {
    for (IndexPath path : rowsAhead()) {
      if (prepared_.count(path)) continue;
      auto cell = source->cellForRowAtIndexPath(*this, path);
      if (!cell) cell = std::make_shared<TableViewCell>();
      configureCell(*cell);
      cell->setFrame(rectForRowAtIndexPath(path));
      // Layout and rendering happen here, at the window's scale, while the cell is still outside
      // the view tree. tileCells later adopts this cell instead of asking the data source.
      cell->layoutIfNeeded();
      renderOffscreen(*cell, window() ? window()->scale() : 1);
      prepared_[path] = cell;
      return true;
    }
  }
  // Clearing the token lets schedulePreparation queue a new job once scrolling brings other rows
  // near.
  preparation_.reset();
  return false;
}

void TableView::dropPreparedCells() {
  for (auto& [path, cell] : prepared_) recycle(cell);
  prepared_.clear();
}

void TableView::didMoveToWindow() {
  ScrollView::didMoveToWindow();
  // A job queued with another window is dropped with its token.
  preparation_.reset();
  if (window() == nullptr) {
    dropPreparedCells();
  } else {
    // Before the first layout this does nothing, and tileCells schedules the job once rows are
    // measured.
    schedulePreparation();
  }
}

void TableView::layoutSubviews() {
  if (!loaded_) {
    dropAllCells();
    measureAll();
  } else if (contentSize().width != bounds().width()) {
    // A new width leaves the heights as measured, without asking the delegate again. Section
    // views, header, footer and content size take the new width here and in the tiling below.
    placeSections();
  }
  tileCells();
}

void TableView::contentOffsetDidChange() {
  // While a measurement is due, the stored sections may not match the data source, so tiling is
  // left to the layout that measures them.
  if (loaded_) tileCells();
}

void TableView::scrollToRowAtIndexPath(IndexPath indexPath, TableViewScrollPosition position,
                                       bool animated) {
  // Row positions exist only after measuring, so a pending load is completed before the index path
  // is checked.
  if (!loaded_) layoutIfNeeded();
  if (indexPath.section >= sections_.size() ||
      indexPath.row >= sections_[indexPath.section].rowHeights.size()) {
    ZUB_LOG_ERROR("TableView: scroll to a row that does not exist (%zu, %zu)", indexPath.section,
                  indexPath.row);
    return;
  }
  Rect row = rectForRowAtIndexPath(indexPath);
  // A section's first row is shown with the section's header above it.
  double top = indexPath.row == 0 ? sections_[indexPath.section].top : row.y();
  // The part of the bounds that the content insets leave uncovered.
  EdgeInsets inset = contentInset();
  double visibleTop = inset.top;
  double visibleHeight = std::max(0.0, bounds().height() - inset.top - inset.bottom);
  double y = contentOffset().y;
  switch (position) {
    case TableViewScrollPosition::Top:
      y = top - visibleTop;
      break;
    case TableViewScrollPosition::Middle:
      // Puts the middle of the row at the middle of the uncovered part. With a top inset of 20, an
      // uncovered height of 400 and a row from 600 to 644, the offset is 622 - 20 - 200 = 402, and
      // the row's middle shows at 220.
      y = (top + row.maxY()) / 2 - visibleTop - visibleHeight / 2;
      break;
    case TableViewScrollPosition::Bottom:
      y = row.maxY() - visibleTop - visibleHeight;
      break;
    case TableViewScrollPosition::None:
      // Moves as little as possible: up when the top is hidden, down when the bottom is, and not
      // at all when the row is fully shown. Without insets, at offset 100 and a height of 200, a
      // row from 280 to 324 gives 124.
      if (top < y + visibleTop) {
        y = top - visibleTop;
      } else if (row.maxY() > y + visibleTop + visibleHeight) {
        y = row.maxY() - visibleTop - visibleHeight;
      }
      break;
  }
  // The offset stays within the scrollable range, so a row near the end may not reach the
  // requested position: asking for 900 when the largest offset is 600 gives 600.
  y = std::clamp(y, -contentInset().top, maximumContentOffset().y);
  setContentOffset({contentOffset().x, y}, animated);
}

// Changes the selection from code, without telling the delegate; selectRowAsUser adds those calls.
// An absent or missing path just clears the selection. A row without a visible cell is still
// remembered, and tileCells marks its cell when it appears.
void TableView::selectRowAtIndexPath(std::optional<IndexPath> indexPath, bool animated,
                                     TableViewScrollPosition position) {
  if (selected_ && selected_ != indexPath) {
    if (auto cell = cellForRowAtIndexPath(*selected_)) cell->setSelected(false, animated);
  }
  selected_.reset();
  if (!indexPath || rectForRowAtIndexPath(*indexPath).isEmpty()) return;
  selected_ = indexPath;
  if (auto cell = cellForRowAtIndexPath(*indexPath)) cell->setSelected(true, animated);
  if (position != TableViewScrollPosition::None) {
    scrollToRowAtIndexPath(*indexPath, position, animated);
  }
}

void TableView::deselectRowAtIndexPath(IndexPath indexPath, bool animated) {
  // Naming a row that is not the selected one leaves the selection alone.
  if (selected_ != indexPath) return;
  selected_.reset();
  if (auto cell = cellForRowAtIndexPath(indexPath)) cell->setSelected(false, animated);
}

void TableView::touchesBegan(const TouchSet& touches, const Event* event) {
  // The scroll view handles each touch first, so its dragging state is current when the table
  // looks at it.
  ScrollView::touchesBegan(touches, event);
  touched_.reset();
  if (!allowsSelection_ || touches.empty()) return;
  // Only the first touch can pick a row. It is highlighted now but selected on release, so a drag
  // can still cancel it.
  touched_ = indexPathForRowAtPoint(touches.front()->locationInView(this));
  if (touched_) {
    if (auto cell = cellForRowAtIndexPath(*touched_)) cell->setHighlighted(true);
  }
}

void TableView::touchesMoved(const TouchSet& touches, const Event* event) {
  ScrollView::touchesMoved(touches, event);
  // Once the touch becomes a drag it is a scroll, and forgetting the row keeps touchesEnded from
  // selecting it.
  if (touched_ && isDragging()) {
    if (auto cell = cellForRowAtIndexPath(*touched_)) cell->setHighlighted(false);
    touched_.reset();
  }
}

void TableView::touchesEnded(const TouchSet& touches, const Event* event) {
  ScrollView::touchesEnded(touches, event);
  if (!touched_) return;
  IndexPath path = *touched_;
  // Cleared before the selection runs, so delegate callbacks find no touch in progress.
  touched_.reset();
  if (auto cell = cellForRowAtIndexPath(path)) cell->setHighlighted(false);
  selectRowAsUser(path);
}

void TableView::selectRowAsUser(IndexPath path) {
  // Delegate callbacks may drop the last outside reference to the table, and this one keeps it
  // alive until the method returns.
  auto keep = shared_from_this();
  auto delegate = tableDelegate();
  std::optional<IndexPath> target = path;
  // The delegate may refuse with no path or name another row; its answer is checked again because
  // it may not exist. A second tap on the selected row skips the deselection but still reports the
  // selection.
  if (delegate) target = delegate->willSelectRowAtIndexPath(*this, path);
  if (!target || rectForRowAtIndexPath(*target).isEmpty()) return;
  if (selected_ && selected_ != target) {
    IndexPath old = *selected_;
    std::optional<IndexPath> deselect = old;
    if (delegate) deselect = delegate->willDeselectRowAtIndexPath(*this, old);
    if (deselect) {
      deselectRowAtIndexPath(*deselect, false);
      if (delegate) delegate->didDeselectRowAtIndexPath(*this, *deselect);
    }
  }
  // The new selection is in place before the delegate hears of it, so a callback that reads it
  // sees the new row.
  selectRowAtIndexPath(target, false, TableViewScrollPosition::None);
  if (delegate) delegate->didSelectRowAtIndexPath(*this, *target);
}

void TableView::touchesCancelled(const TouchSet& touches, const Event* event) {
  ScrollView::touchesCancelled(touches, event);
  if (touched_) {
    if (auto cell = cellForRowAtIndexPath(*touched_)) cell->setHighlighted(false);
    touched_.reset();
  }
}

void TableView::beginUpdates() {
  // Calls nest, and just the outermost one starts an empty batch.
  if (updateDepth_++ == 0) batch_ = Batch();
}

std::optional<platform::Error> TableView::endUpdates() {
  if (updateDepth_ == 0) return std::nullopt;
  // An inner end has no verdict to give, so its empty result does not mean that the batch was
  // accepted.
  if (--updateDepth_ > 0) return std::nullopt;
  // The batch is taken out before it is applied, so changes requested by data source or delegate
  // callbacks collect in a fresh one.
  Batch batch = std::move(batch_);
  batch_ = Batch();
  // The result is also stored, because the single-change methods below discard what endUpdates
  // returns.
  lastUpdateError_ = applyBatch(batch);
  if (lastUpdateError_) {
    ZUB_LOG_ERROR("%s", lastUpdateError_->toString().c_str());
    // A rejected batch still leaves the table in step with the data source, at the price of the
    // selection and all current cells.
    reloadData();
  }
  return lastUpdateError_;
}

void TableView::endImplicitBatch() {
  if (updateDepth_ == 1) endUpdates();
}

// Inside an open batch this only records the change; on its own it forms a batch that is applied
// at once. Inserted indices use the numbering after the whole batch, and the sets absorb
// duplicates.
void TableView::insertSections(const std::set<size_t>& sections, TableViewRowAnimation) {
  beginUpdates();
  batch_.insertedSections.insert(sections.begin(), sections.end());
  endUpdates();
}

void TableView::deleteSections(const std::set<size_t>& sections, TableViewRowAnimation) {
  beginUpdates();
  // Deleted sections use the numbering from before the batch, whatever else the batch inserts.
  batch_.deletedSections.insert(sections.begin(), sections.end());
  endUpdates();
}

void TableView::reloadSections(const std::set<size_t>& sections, TableViewRowAnimation) {
  beginUpdates();
  batch_.reloadedSections.insert(sections.begin(), sections.end());
  endUpdates();
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
  beginUpdates();
  // Both parts of an inserted path, section and row, count in the final numbering.
  batch_.insertedRows.insert(paths.begin(), paths.end());
  endUpdates();
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
  beginUpdates();
  // Deleted and reloaded rows are named by their paths before the batch, so the order of calls
  // inside a batch does not matter.
  batch_.deletedRows.insert(paths.begin(), paths.end());
  endUpdates();
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
  beginUpdates();
  batch_.reloadedRows.insert(paths.begin(), paths.end());
  endUpdates();
}

// Checks the whole batch before touching a cell, so a rejected one leaves the stored state as it
// was. The data source must already hold the new data: its counts are the after side and sections_
// is the before side.
std::optional<platform::Error> TableView::applyBatch(const Batch& batch) {
  if (!loaded_) {
    // Nothing shown yet: the next layout asks the data source anyway.
    return std::nullopt;
  }
  auto source = dataSource();
  if (!source) return batchError(InconsistentBatch, "the table has no data source");
  size_t oldCount = sections_.size();
  size_t newCount = source->numberOfSectionsInTableView(*this);
  for (size_t s : batch.deletedSections) {
    if (s >= oldCount) {
      return batchError(InvalidIndex,
                        platform::stringf("deleting section %zu of %zu", s, oldCount));
    }
    if (batch.reloadedSections.count(s)) {
      return batchError(InconsistentBatch,
                        platform::stringf("section %zu deleted and reloaded", s));
    }
  }
  for (size_t s : batch.reloadedSections) {
    if (s >= oldCount) {
      return batchError(InvalidIndex,
                        platform::stringf("reloading section %zu of %zu", s, oldCount));
    }
  }
  for (size_t s : batch.insertedSections) {
    if (s >= newCount) {
      return batchError(InvalidIndex,
                        platform::stringf("inserting section %zu of %zu", s, newCount));
    }
  }
  // The subtraction cannot wrap, since deleted indices are distinct and were checked to be below
  // the old count. Three sections with {1} deleted and {0, 3} inserted must become 3 - 1 + 2 = 4.
  if (oldCount - batch.deletedSections.size() + batch.insertedSections.size() != newCount) {
    return batchError(
        InconsistentBatch,
        platform::stringf("%zu sections before, %zu deleted and %zu inserted, but %zu after",
                          oldCount, batch.deletedSections.size(), batch.insertedSections.size(),
                          newCount));
  }
  auto sectionAfter = [&](size_t old) {
    return mapIndex(old, batch.deletedSections, batch.insertedSections);
  };
  std::set<size_t> freshSections = batch.insertedSections;
  for (size_t s : batch.reloadedSections) freshSections.insert(sectionAfter(s));
  // Tells whether an old section is deleted or reloaded whole. Changes to its single rows then no
  // longer matter, so their row numbers are not checked and its cells are not carried over.
  auto absorbedOld = [&](size_t s) {
    return batch.deletedSections.count(s) || batch.reloadedSections.count(s);
  };
  for (const auto* paths : {&batch.deletedRows, &batch.reloadedRows}) {
    for (IndexPath p : *paths) {
      // This test comes first because the next one uses the section as an index into the old
      // sections.
      if (p.section >= oldCount) {
        return batchError(
            InvalidIndex,
            platform::stringf("row (%zu, %zu) of a section that did not exist", p.section, p.row));
      }
      if (!absorbedOld(p.section) && p.row >= sections_[p.section].rowHeights.size()) {
        return batchError(
            InvalidIndex,
            platform::stringf("row (%zu, %zu) did not exist before the update", p.section, p.row));
      }
      if (paths == &batch.deletedRows && batch.reloadedRows.count(p)) {
        return batchError(
            InconsistentBatch,
            platform::stringf("row (%zu, %zu) deleted and reloaded", p.section, p.row));
      }
    }
  }
  // Only the section can be checked here. Row numbers in sections that are kept are checked below
  // against the new row count; inserted and reloaded sections are measured whole.
  for (IndexPath p : batch.insertedRows) {
    if (p.section >= newCount) {
      return batchError(
          InvalidIndex,
          platform::stringf("inserting row (%zu, %zu) into a missing section", p.section, p.row));
    }
  }
  // Row mappings of the sections that keep their rows.
  struct RowChange {
    std::set<size_t> removed, reloaded, inserted;
  };
  std::map<size_t, RowChange> changes;  // by old section
  for (size_t s = 0; s < oldCount; ++s) {
    if (absorbedOld(s)) continue;
    size_t t = sectionAfter(s);
    // Removed and reloaded rows are looked up under the old section number, inserted ones under
    // the new.
    RowChange change{rowsIn(batch.deletedRows, s), rowsIn(batch.reloadedRows, s),
                     rowsIn(batch.insertedRows, t)};
    size_t oldRows = sections_[s].rowHeights.size();
    bool touched = !change.removed.empty() || !change.inserted.empty();
    if (touched || t != s || !change.reloaded.empty()) {
      size_t newRows = source->numberOfRowsInSection(*this, t);
      // The set is ordered, so checking its largest row covers the others.
      if (!change.inserted.empty() && *change.inserted.rbegin() >= newRows) {
        return batchError(InvalidIndex, platform::stringf("inserting row (%zu, %zu) of %zu", t,
                                                          *change.inserted.rbegin(), newRows));
      }
      // The same balance as for sections: five rows with {1} deleted and {0, 2} inserted must
      // become six.
      if (oldRows - change.removed.size() + change.inserted.size() != newRows) {
        return batchError(
            InconsistentBatch,
            platform::stringf("section %zu had %zu rows, %zu deleted and %zu inserted, but "
                              "has %zu after",
                              t, oldRows, change.removed.size(), change.inserted.size(), newRows));
      }
    } else if (source->numberOfRowsInSection(*this, t) != oldRows) {
      return batchError(
          InconsistentBatch,
          platform::stringf("section %zu had %zu rows and none were inserted or deleted, but "
                            "has %zu after",
                            t, oldRows, source->numberOfRowsInSection(*this, t)));
    }
    // A section that merely changes its number needs no entry, because pathAfter keeps its row
    // numbers.
    if (touched || !change.reloaded.empty()) changes.emplace(s, std::move(change));
  }
  // The batch is sound: move the cells and the selection along, then measure again.
  auto pathAfter = [&](IndexPath old) -> std::optional<IndexPath> {
    if (absorbedOld(old.section)) return std::nullopt;
    IndexPath now{sectionAfter(old.section), old.row};
    auto it = changes.find(old.section);
    if (it != changes.end()) {
      if (it->second.removed.count(old.row) || it->second.reloaded.count(old.row)) {
        return std::nullopt;
      }
      now.row = mapIndex(old.row, it->second.removed, it->second.inserted);
    }
    return now;
  };
  auto moveCells = [&](std::map<IndexPath, std::shared_ptr<TableViewCell>>& cells) {
    // A new map is filled because a row's new path may still be another row's old key. Kept rows
    // map to distinct paths, so no entry is lost. The rest are recycled, which makes tiling ask
    // for reloaded rows afresh.
    std::map<IndexPath, std::shared_ptr<TableViewCell>> moved;
    for (auto& [path, cell] : cells) {
      if (auto now = pathAfter(path)) {
        moved.emplace(*now, cell);
      } else {
        recycle(cell);
      }
    }
    cells = std::move(moved);
  };
  moveCells(visible_);
  moveCells(prepared_);
  // Section views are dropped rather than moved, and tiling requests them again under the new
  // section numbers.
  for (auto& [section, view] : headerViews_) view->removeFromSuperview();
  for (auto& [section, view] : footerViews_) view->removeFromSuperview();
  headerViews_.clear();
  footerViews_.clear();
  // The selection follows its row; deleting or reloading that row, or its section, clears it.
  if (selected_) selected_ = pathAfter(*selected_);
  touched_.reset();
  // The cells already carry their new paths, so tiling keeps those still in the band and just
  // gives them new frames.
  measureAll();
  tileCells();
  return std::nullopt;
}

}  // namespace ui
