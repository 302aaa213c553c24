#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/AppKit/AttributedString.hpp"
#include "Platform/AppKit/Control.hpp"

namespace platform::appkit {

enum class ButtonType { momentaryPushIn, pushOnPushOff, toggle, switchButton, radio };

// A button's state: a check box's off, on and mixed.
enum class ControlState { off, on, mixed };

// A button: a push button, or (switchButton) a check box whose click moves
// its state on before the action fires. Its title may carry attributes, links
// among them (a button shows a link but a click fires the button's action).
class Button : public Control {
  public:
    std::string_view className() const override { return "NSButton"; }

    ButtonType buttonType() const { return type_; }
    void setButtonType(ButtonType type) { type_ = type; }

    // The plain text of the title.
    virtual std::string title() const { return title_.string(); }
    void setTitle(std::string title) { title_ = AttributedString(std::move(title)); }
    const AttributedString& attributedTitle() const { return title_; }
    void setAttributedTitle(AttributedString title) { title_ = std::move(title); }

    ControlState state() const { return state_; }
    void setState(ControlState state) { state_ = state; }
    bool allowsMixedState() const { return allowsMixedState_; }
    void setAllowsMixedState(bool allows) { allowsMixedState_ = allows; }

    // Clicks the button from code, as a user would (the action fires) but
    // whether or not it is shown; a disabled button does nothing.
    virtual void performClick(foundation::Object* sender);

    // --- The user's gesture

    // Clicks the button (when it accepts the user's input): the window's
    // editing session ends, a button with a state moves it on (off, on, then
    // mixed when allowed), then the action fires.
    bool userClick();

  protected:
    // What a click does.
    virtual void click();

  private:
    ButtonType type_ = ButtonType::momentaryPushIn;
    AttributedString title_;
    ControlState state_ = ControlState::off;
    bool allowsMixedState_ = false;
};

// One item of a menu.
class MenuItem {
  public:
    MenuItem(std::string title, std::string action = {}, std::string keyEquivalent = {})
        : title_(std::move(title)), action_(std::move(action)), keyEquivalent_(std::move(keyEquivalent)) {}

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::string& action() const { return action_; }
    const std::string& keyEquivalent() const { return keyEquivalent_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

  private:
    std::string title_;
    std::string action_;
    std::string keyEquivalent_;
    bool enabled_ = true;
};

class Menu {
  public:
    explicit Menu(std::string title = {}) : title_(std::move(title)) {}

    const std::string& title() const { return title_; }
    const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
    // The whole item array.
    void setItems(std::vector<std::shared_ptr<MenuItem>> items) { items_ = std::move(items); }
    long numberOfItems() const { return static_cast<long>(items_.size()); }
    void addItem(std::shared_ptr<MenuItem> item) { items_.push_back(std::move(item)); }
    void removeAllItems() { items_.clear(); }
    long indexOfItem(const MenuItem* item) const;
    long indexOfItemWithTitle(std::string_view title) const;

  private:
    std::string title_;
    std::vector<std::shared_ptr<MenuItem>> items_;
};

// A button that shows a menu and the item chosen from it. As long as the menu
// has items one of them is selected: adding items to a pop-up button without a
// selection, or giving it a menu that lacks the selected item, selects the
// first. Indexes are -1 for none.
class PopUpButton : public Button {
  public:
    PopUpButton();

    std::string_view className() const override { return "NSPopUpButton"; }

    // The selected item's title.
    std::string title() const override;

    std::shared_ptr<Menu> menu() const { return menu_; }
    void setMenu(std::shared_ptr<Menu> menu);

    long numberOfItems() const { return menu_->numberOfItems(); }
    std::vector<std::string> itemTitles() const;
    std::shared_ptr<MenuItem> itemAtIndex(long index) const;
    void addItemWithTitle(std::string title);
    void addItemsWithTitles(const std::vector<std::string>& titles);
    void removeAllItems();

    long indexOfSelectedItem() const;
    std::shared_ptr<MenuItem> selectedItem() const;
    std::string titleOfSelectedItem() const;
    // -1 deselects; an index beyond the items changes nothing.
    void selectItemAtIndex(long index);
    void selectItemWithTitle(std::string_view title);

    // Whether a click opened the menu (nothing fires until an item is
    // chosen from it).
    bool isMenuOpen() const { return menuOpen_; }

    // --- The user's gesture

    // Chooses the item at `index` from the menu: it is selected and the
    // action fires (also when it was selected already).
    bool userSelectItem(long index);

  protected:
    void click() override { menuOpen_ = true; }

  private:
    // Keeps a selection while there are items.
    void synchronizeSelection();

    std::shared_ptr<Menu> menu_;
    std::weak_ptr<MenuItem> selected_;
    bool menuOpen_ = false;
};

}  // namespace platform::appkit
