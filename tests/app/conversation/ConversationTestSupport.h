#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/answers/AnswersTestSupport.h"
#include "app/conversation/ZubConversationViewController.h"
#include "app/delegate/ZubAppDelegate.h"
#include "app/map/ZubMapController.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubAnswerEntity.h"
#include "app/models/ZubByTheWay.h"
#include "app/models/ZubModel.h"
#include "app/models/ZubTitle.h"
#include "app/store/ZubPersistantStoreManager.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/StringTable.h"
#include "platform/store/SaveChanges.h"
#include "ui/Button.h"
#include "ui/FixedTextMeasurer.h"
#include "ui/Image.h"
#include "ui/NavigationController.h"
#include "ui/TextMeasurer.h"
#include "ui/Window.h"

namespace conversationtest {

// A conversation over a private store. Changes are saved by a storage-side context and delivered
// as the application does: merged into the main context, then ZubStoreUpdatedNotification with
// the save's user info, handled on the main loop.
class ConversationFixture : public answerstest::StoreFixture {
 protected:
  void SetUp() override {
    answerstest::StoreFixture::SetUp();
    ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
    main_ = context();
    main_->setRetainsRegisteredObjects(true);  // as the application's main context
    manager_ = ZubPersistantStoreManager::create(store_);
    manager_->storageQueue()->waitUntilIdle();
    conversation_ = ZubConversationViewController::create(ui::TableViewStyle::Grouped);
    conversation_->setManagedObjectContext(main_);
    conversation_->setPersistantStoreManager(manager_);
    conversation_->setMapMaker([](ZubConversationViewController::MapPlaces places) {
      return ZubMapController::create(std::move(places));
    });
    conversation_->view()->setFrame(ui::Rect(0, 0, 320, 460));
  }
  void TearDown() override {
    platform::RunLoop::main().runPending();
    conversation_.reset();
    if (manager_) manager_->storageQueue()->waitUntilIdle();
    manager_.reset();
    main_.reset();
    ui::TextMeasurer::setCurrent(nullptr);
    answerstest::StoreFixture::TearDown();
  }

  ui::TableView& table() { return *conversation_->tableView(); }
  // Shows the table as it is now (the first layout fetches the answers).
  void show() { table().layoutIfNeeded(); }

  // The conversation at the root of `navigation` in a phone-sized window at scale 2, with a
  // speaker button in its bar, appeared.
  std::shared_ptr<ui::Window> showInWindow(
      const std::shared_ptr<ui::NavigationController>& navigation) {
    auto speaker = ui::Button::buttonWithType(ui::ButtonType::Custom);
    speaker->setFrame(ui::Rect(0, 0, 33, 44));
    speaker->setImage(ui::Image::named("speaker-on"), ui::ControlStateNormal);
    conversation_->setVocalizeButton(speaker);
    navigation->setViewControllers({conversation_}, false);
    auto window = std::make_shared<ui::Window>(ui::Size{320, 568}, 2);
    navigation->view()->setFrame(window->bounds());
    window->addSubview(navigation->view());
    return window;
  }

  // Saves what `change` does in a context of its own and returns the save's user info, merged
  // into the main context but not yet announced.
  template <class Change>
  platform::UserInfo save(Change change) {
    auto moc = context();
    change(moc);
    platform::UserInfo info;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        platform::ManagedObjectContext::kDidSaveNotification, moc.get(),
        [&info](const platform::Notification& n) { info = n.userInfo; });
    auto error = moc->save();
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_FALSE(error) << error->toString();
    if (auto changes = platform::SaveChanges::from(info)) main_->mergeChanges(*changes);
    return info;
  }
  // Announces a save and lets the conversation handle it.
  void announce(const platform::UserInfo& info) {
    platform::NotificationCenter::defaultCenter().post(ZubStoreUpdatedNotification, nullptr, info);
    platform::RunLoop::main().runPending();
  }
  template <class Change>
  void apply(Change change) {
    announce(save(change));
  }

  // Records.
  std::shared_ptr<ZubAnswer> addAnswer(const std::shared_ptr<platform::ManagedObjectContext>& moc,
                                       const std::string& question, bool received = true,
                                       size_t entities = 0, bool feedbackSent = false) {
    auto answer = insert<ZubAnswer>(moc);
    answer->setRequestID("r" + std::to_string(++requests_));
    answer->setInputText(question);
    answer->setSortDate(nowSeconds() + requests_);
    answer->setSent(nowSeconds());
    answer->setIsFeedbackSentValue(feedbackSent);
    answer->setTemplate(std::string("answer"));
    if (received) {
      answer->setReceived(nowSeconds());
      answer->setDisplayAnswer("The answer to <b>" + question + "</b>.");
      answer->setSpokenAnswer("The answer to " + question + ".");
    }
    for (size_t i = 0; i < entities; ++i) {
      auto entity = insert<ZubAnswerEntity>(moc);
      auto title = insert<ZubTitle>(moc);
      title->setText("Item " + std::to_string(i + 1));
      entity->setTitle(title);
      answer->answerEntitiesSet().add(entity);
    }
    return answer;
  }
  std::shared_ptr<ZubByTheWay> addByTheWay(
      const std::shared_ptr<platform::ManagedObjectContext>& moc, const std::string& text) {
    auto item = insert<ZubByTheWay>(moc);
    item->setText(text);
    return item;
  }
  template <class T>
  static std::shared_ptr<T> object(const std::shared_ptr<platform::ManagedObjectContext>& moc,
                                   const platform::ObjectID& id) {
    return std::dynamic_pointer_cast<T>(moc->objectWithID(id));
  }

  // The table shows exactly what the data source says.
  void expectTableMatchesDataSource() {
    size_t sections = conversation_->numberOfSectionsInTableView(table());
    ASSERT_EQ(table().numberOfSections(), sections);
    for (size_t s = 0; s < sections; ++s) {
      EXPECT_EQ(table().numberOfRowsInSection(s), conversation_->numberOfRowsInSection(table(), s))
          << "section " << s;
    }
  }

  std::shared_ptr<platform::ManagedObjectContext> main_;
  std::shared_ptr<ZubPersistantStoreManager> manager_;
  std::shared_ptr<ZubConversationViewController> conversation_;
  int requests_ = 0;
};

}  // namespace conversationtest
