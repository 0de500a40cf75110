/*
 * Keeps a stack of open animation blocks and a table of running animations, one entry for each
 * pair of view and property. begin pushes a block, record adds changes to the innermost one, and
 * commit turns them into running entries that share a group with one timer and one completion.
 * Drawing reads the entries through presentation, which works values out from the clock, so
 * nothing here steps them frame by frame. A group ends when its timer fires or when its last entry
 * is taken over or forgotten.
 */
#include "ui/ViewAnimator.h"

#include <algorithm>
#include <cmath>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "ui/View.h"

namespace ui {

ViewAnimator& ViewAnimator::shared() {
  static ViewAnimator* animator = new ViewAnimator();  // lives as long as the process
  return *animator;
}

double ViewAnimator::ease(AnimationCurve curve, double t) {
  // While the delay lasts, presentation passes a negative t, so the clamp holds the property at
  // its start; past the end it holds the target.
  t = std::clamp(t, 0.0, 1.0);
  switch (curve) {
    case AnimationCurve::Linear:
      return t;
    case AnimationCurve::EaseIn:
      return t * t;
    case AnimationCurve::EaseOut:
      return 1 - (1 - t) * (1 - t);
    case AnimationCurve::EaseInOut:
      // Two parabolas that meet in the middle: 0.25 gives 0.125, 0.5 gives 0.5 and 0.75 gives
      // 0.875.
      return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
  }
  return t;
}

void ViewAnimator::begin(double duration, double delay, unsigned options) {
  Transaction t;
  t.duration = std::max(0.0, duration);
  t.delay = std::max(0.0, delay);
  t.curve = static_cast<AnimationCurve>((options >> 16) & 0xF);
  // Four bits can hold 4 to 15, which have no curve; those fall back to EaseInOut.
  if (static_cast<int>(t.curve) > 3) t.curve = AnimationCurve::EaseInOut;
  t.fromCurrentState = (options & AnimationOptionBeginFromCurrentState) != 0;
  open_.push_back(std::move(t));
}

void ViewAnimator::setDuration(double seconds) {
  if (!open_.empty()) open_.back().duration = std::max(0.0, seconds);
}

void ViewAnimator::setDelay(double seconds) {
  if (!open_.empty()) open_.back().delay = std::max(0.0, seconds);
}

void ViewAnimator::setCurve(AnimationCurve curve) {
  if (!open_.empty()) open_.back().curve = curve;
}

void ViewAnimator::setBeginsFromCurrentState(bool value) {
  if (!open_.empty()) open_.back().fromCurrentState = value;
}

void ViewAnimator::record(View& view, Property property, const Value& from, const Value& to) {
  if (open_.empty()) return;
  Transaction& t = open_.back();
  auto key = std::make_pair(static_cast<const View*>(&view), property);
  for (auto& change : t.changes) {
    if (change.first == key) {
      // Alpha going 1 to 0.5 and then 0.5 to 0.2 is kept as one change from 1 to 0.2.
      change.second.second = to;  // changed twice in one block: keep the first origin
      return;
    }
  }
  Value start = from;
  if (t.fromCurrentState) {
    if (auto now = presentation(&view, property)) start = *now;
  }
  t.changes.push_back({key, {start, to}});
}

void ViewAnimator::commit(Completion completion) {
  if (open_.empty()) return;
  Transaction t = std::move(open_.back());
  open_.pop_back();
  auto group = std::make_shared<Group>();
  group->completion = std::move(completion);
  double now = platform::nowSeconds();
  if (t.duration > 0) {
    for (auto& [key, values] : t.changes) {
      auto it = running_.find(key);
      if (it != running_.end()) {
        // The newer animation takes the property over; the older one is interrupted.
        auto old = it->second.group;
        // Properties the old group still animates run on to its timer, and its completion then
        // reports false as well.
        old->finished = false;
        running_.erase(it);
        if (--old->live == 0) finishGroup(old);
      }
      Running r;
      r.from = values.first;
      r.to = values.second;
      r.start = now + t.delay;
      r.duration = t.duration;
      r.curve = t.curve;
      r.group = group;
      running_[key] = r;
      ++group->live;
    }
  }
  // For a block that recorded no changes, 0.3 seconds after a delay of 0.1 means a wait of 0.4.
  if (group->live == 0) {
    // Nothing to animate: the completion still comes from the run loop, after the time asked.
    if (!group->completion) return;
    double wait = t.duration > 0 ? t.delay + t.duration : 0;
    auto done = group->completion;
    platform::RunLoop::main().postAfter(wait, [done] { done(true); });
    return;
  }
  // The group owns its timer, so the timer's task holds it weakly; the running entries are what
  // keep it alive until then.
  std::weak_ptr<Group> weak = group;
  group->timer = platform::RunLoop::main().postAfter(t.delay + t.duration, [this, weak] {
    auto g = weak.lock();
    if (!g) return;
    std::erase_if(running_, [&](const auto& entry) { return entry.second.group == g; });
    g->live = 0;
    finishGroup(g);
  });
}

void ViewAnimator::finishGroup(const std::shared_ptr<Group>& group) {
  if (group->done) return;
  group->done = true;
  if (group->timer) group->timer->cancel();
  if (!group->completion) return;
  auto completion = std::move(group->completion);
  bool finished = group->finished;
  // Posted rather than called, because commit and forget get here in the middle of their loops,
  // and a completion may well start or forget animations itself.
  platform::RunLoop::main().post([completion, finished] { completion(finished); });
}

std::optional<ViewAnimator::Value> ViewAnimator::presentation(const View* view,
                                                              Property property) const {
  if (running_.empty()) return std::nullopt;
  auto it = running_.find({view, property});
  if (it == running_.end()) return std::nullopt;
  const Running& r = it->second;
  // With a start at 5 and a duration of 2, the clock at 6 gives 0.5, so a linear change from 0 to
  // 10 reads 5.
  double t = r.duration > 0 ? (platform::nowSeconds() - r.start) / r.duration : 1;
  double f = ease(r.curve, t);
  Value out;
  for (int i = 0; i < 4; ++i) out.v[i] = r.from.v[i] + (r.to.v[i] - r.from.v[i]) * f;
  return out;
}

bool ViewAnimator::hasRunningAnimations() const {
  double now = platform::nowSeconds();
  return std::any_of(running_.begin(), running_.end(), [now](const auto& entry) {
    // An animation still waiting out its delay counts as running; one past its end does not, even
    // if its timer has yet to remove it.
    return now < entry.second.start + entry.second.duration;
  });
}

void ViewAnimator::forget(const View* view) {
  if (running_.empty()) return;
  for (auto it = running_.begin(); it != running_.end();) {
    if (it->first.first == view) {
      auto group = it->second.group;
      it = running_.erase(it);
      // Unlike a takeover in commit, this leaves `finished` as it was, so a group that ends here
      // without interruption reports true.
      if (--group->live == 0) finishGroup(group);
    } else {
      ++it;
    }
  }
}

}  // namespace ui
