#pragma once

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/answers/AnswersTestSupport.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubAnswerEntity.h"
#include "platform/Base64.h"
#include "platform/RunLoop.h"
#include "support/SolidPng.h"
#include "ui/FixedTextMeasurer.h"
#include "ui/Image.h"
#include "ui/ImageDiskCache.h"
#include "ui/ImageLoader.h"
#include "ui/TextMeasurer.h"

namespace celltest {

// A PNG of w x h pixels in one colour.
inline std::string png(int w, int h, double r, double g, double b) {
  return testsupport::solidPng(w, h, r, g, b);
}

// Answers made from reply objects in a private store, measured with fixed text metrics, and an
// image loader whose pictures come from its disk cache: a load finishes on a later turn of the
// main loop, after the disk read, and never touches the network.
class AnswerRecordsFixture : public answerstest::StoreFixture {
 protected:
  void SetUp() override {
    answerstest::StoreFixture::SetUp();
    ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
    moc_ = context();
    ui::ImageLoader::Configuration configuration;
    configuration.diskDirectory = dir_ / "images";
    loader_ = ui::ImageLoader::create(configuration);
    ui::ImageLoader::setShared(loader_);
  }
  void TearDown() override {
    platform::RunLoop::main().runPending();
    ui::ImageLoader::setShared(nullptr);
    loader_.reset();
    moc_.reset();
    ui::TextMeasurer::setCurrent(nullptr);
    answerstest::StoreFixture::TearDown();
  }

  // A saved answer filled from a reply's "answer" object.
  std::shared_ptr<ZubAnswer> answerFrom(const nlohmann::json& reply) {
    auto answer = insert<ZubAnswer>(moc_);
    answer->setRequestID("r" + std::to_string(++requests_));
    answer->setInputText("question");
    answer->setTemplate(std::string("answer"));
    answer->populateFromAnswerDictionary(reply);
    auto error = moc_->save();
    EXPECT_FALSE(error) << error->toString();
    return answer;
  }
  // An answer whose list holds `entities` (reply entity objects; an "obid" is added when missing).
  std::shared_ptr<ZubAnswer> listAnswer(std::vector<nlohmann::json> entities,
                                        nlohmann::json main = nlohmann::json::object()) {
    nlohmann::json list = nlohmann::json::array();
    for (auto& entity : entities) {
      if (!entity.contains("obid")) entity["obid"] = "e" + std::to_string(++obids_);
      list.push_back(entity);
    }
    nlohmann::json reply = {{"fullAnswerText", "Here."}, {"answerEntities", list}};
    if (!main.empty()) {
      if (!main.contains("obid")) main["obid"] = "main" + std::to_string(++obids_);
      reply["mainEntity"] = main;
    }
    return answerFrom(reply);
  }

  // Puts a picture in the loader's disk cache under `url`; loading it takes a disk read.
  void cachePicture(const std::string& url, const std::string& bytes) {
    ui::ImageDiskCache(loader_->diskDirectory(), 1 << 20).write(url, bytes);
  }
  static std::string base64(const std::string& bytes) { return platform::Base64::encode(bytes); }
  // Runs the main loop until `view` shows a picture `width` pixels wide.
  template <class ViewPtr>
  bool waitForPictureWidth(const ViewPtr& view, int width) {
    return platform::RunLoop::main().runUntil(
        [&] { return view->image() && view->image()->pixelWidth() == width; }, 10);
  }

  std::shared_ptr<platform::ManagedObjectContext> moc_;
  std::shared_ptr<ui::ImageLoader> loader_;
  int requests_ = 0;
  int obids_ = 0;
};

}  // namespace celltest
