#pragma once

#include "app/models/_ZubAnswer.h"

// A question and its answer, as stored. Thread of its context (main loop for the main context,
// the storage queue for the store manager's contexts).
class ZubAnswer : public _ZubAnswer {
 public:
  // Whether the conversation shows the answer's entity list in full. Not stored: false for a
  // new object, kept by this object only (another context's object for the same record has its
  // own), lost with the object.
  bool isExpanded() const { return isExpanded_; }
  void setIsExpanded(bool expanded) { isExpanded_ = expanded; }

 private:
  bool isExpanded_ = false;
};
