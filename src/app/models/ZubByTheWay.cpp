/*
 * Fills a by-the-way line from its reply object, showing the question itself when the text is
 * missing or empty.
 */
#include "app/models/ZubByTheWay.h"

#include "app/models/ZubReplyValues.h"

void ZubByTheWay::populateFromResultDictionary(const nlohmann::json& byTheWay) {
  std::optional<std::string> text = ZubReplyValues::string(byTheWay, "text");
  std::optional<std::string> question = ZubReplyValues::string(byTheWay, "question");
  setUrl(ZubReplyValues::string(byTheWay, "link"));
  // Copied here, because the next line may move from it.
  setQuestion(question);
  setText(text && !text->empty() ? std::move(text) : std::move(question));
}
