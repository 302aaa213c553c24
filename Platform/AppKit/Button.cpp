#include "Platform/AppKit/Button.hpp"

#include <utility>

namespace platform::appkit {

// --- Button

void Button::click() {
    if (type_ != ButtonType::momentaryPushIn) {
        switch (state_) {
            case ControlState::off:
                state_ = ControlState::on;
                break;
            case ControlState::on:
                state_ = allowsMixedState_ ? ControlState::mixed : ControlState::off;
                break;
            case ControlState::mixed:
                state_ = ControlState::off;
                break;
        }
    }
    sendAction();
}

void Button::performClick(foundation::Object* /*sender*/) {
    if (isEnabled()) click();
}

bool Button::userClick() {
    if (!acceptsUserInput()) return false;
    // The click ends the window's editing session first; what that posts may
    // change the button too.
    endEditingInWindow();
    if (!acceptsUserInput()) return false;
    click();
    return true;
}

// --- Menu

long Menu::indexOfItem(const MenuItem* item) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].get() == item) return static_cast<long>(i);
    }
    return -1;
}

long Menu::indexOfItemWithTitle(std::string_view title) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i]->title() == title) return static_cast<long>(i);
    }
    return -1;
}

// --- PopUpButton

PopUpButton::PopUpButton() : menu_(std::make_shared<Menu>()) {}

std::string PopUpButton::title() const {
    return titleOfSelectedItem();
}

void PopUpButton::setMenu(std::shared_ptr<Menu> menu) {
    menu_ = menu ? std::move(menu) : std::make_shared<Menu>();
    synchronizeSelection();
}

std::vector<std::string> PopUpButton::itemTitles() const {
    std::vector<std::string> titles;
    for (const auto& item : menu_->items()) titles.push_back(item->title());
    return titles;
}

std::shared_ptr<MenuItem> PopUpButton::itemAtIndex(long index) const {
    if (index < 0 || index >= numberOfItems()) return nullptr;
    return menu_->items()[static_cast<std::size_t>(index)];
}

void PopUpButton::addItemWithTitle(std::string title) {
    // A title that is there already moves to the end, as the platform keeps
    // titles unique.
    if (const long existing = menu_->indexOfItemWithTitle(title); existing >= 0) {
        auto items = menu_->items();
        auto item = items[static_cast<std::size_t>(existing)];
        items.erase(items.begin() + existing);
        items.push_back(std::move(item));
        menu_->setItems(std::move(items));
    } else {
        menu_->addItem(std::make_shared<MenuItem>(std::move(title)));
    }
    synchronizeSelection();
}

void PopUpButton::addItemsWithTitles(const std::vector<std::string>& titles) {
    for (const auto& title : titles) addItemWithTitle(title);
}

void PopUpButton::removeAllItems() {
    menu_->removeAllItems();
    selected_.reset();
}

long PopUpButton::indexOfSelectedItem() const {
    const auto selected = selected_.lock();
    return selected ? menu_->indexOfItem(selected.get()) : -1;
}

std::shared_ptr<MenuItem> PopUpButton::selectedItem() const {
    return indexOfSelectedItem() >= 0 ? selected_.lock() : nullptr;
}

std::string PopUpButton::titleOfSelectedItem() const {
    const auto item = selectedItem();
    return item ? item->title() : std::string();
}

void PopUpButton::selectItemAtIndex(long index) {
    if (index < 0) {
        selected_.reset();
        return;
    }
    if (const auto item = itemAtIndex(index)) selected_ = item;
}

void PopUpButton::selectItemWithTitle(std::string_view title) {
    selectItemAtIndex(menu_->indexOfItemWithTitle(title));
}

bool PopUpButton::userSelectItem(long index) {
    if (!acceptsUserInput()) return false;
    const auto item = itemAtIndex(index);
    if (!item || !item->isEnabled()) return false;
    selected_ = item;
    menuOpen_ = false;
    sendAction();
    return true;
}

void PopUpButton::synchronizeSelection() {
    if (indexOfSelectedItem() < 0 && numberOfItems() > 0) selected_ = menu_->items().front();
    if (numberOfItems() == 0) selected_.reset();
}

}  // namespace platform::appkit
