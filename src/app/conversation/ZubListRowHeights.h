#pragma once

#include <map>
#include <vector>

#include "platform/store/ObjectID.h"

class ZubAnswer;

// The heights of an answer's list rows, measured once per answer: a row's height follows from
// its entity alone, and every table update asks again for the height of every row. The owner
// forgets an answer whenever its section is shown anew (updated, replaced or removed). Main loop
// only.
//
//   double height = heights.heightOfRow(*answer, indexPath.row - 1);
//   ... the answer was updated ...
//   heights.forget(answer->objectID());
class ZubListRowHeights {
 public:
  // The height of the row showing the answer's entity at `index`; 0 past the last entity.
  double heightOfRow(ZubAnswer& answer, size_t index);
  void forget(const platform::ObjectID& answer);
  void clear();

 private:
  std::map<platform::ObjectID, std::vector<double>> heights_;
};
