#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/AppKit/View.hpp"
#include "Platform/AppKit/ViewController.hpp"
#include "Platform/Foundation/Object.hpp"

namespace platform::appkit {

class TabView;

// One tab: a label and the view it shows, which is its view controller's
// view when it has one (loaded when first needed).
class TabViewItem : public foundation::Object {
  public:
    std::string_view className() const override { return "NSTabViewItem"; }

    const std::string& label() const { return label_; }
    void setLabel(std::string label) { label_ = std::move(label); }
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

    std::shared_ptr<ViewController> viewController() const { return controller_; }
    void setViewController(std::shared_ptr<ViewController> controller) {
        controller_ = std::move(controller);
    }
    // The controller's view (loading it), else the item's own view.
    std::shared_ptr<View> view() const;
    void setView(std::shared_ptr<View> view) { view_ = std::move(view); }

    std::shared_ptr<TabView> tabView() const { return tabView_.lock(); }

  private:
    friend class TabView;

    std::string label_;
    std::string identifier_;
    std::shared_ptr<ViewController> controller_;
    std::shared_ptr<View> view_;
    std::weak_ptr<TabView> tabView_;
};

// Hears about tab changes. Every member has a default.
class TabViewDelegate {
  public:
    virtual ~TabViewDelegate() = default;
    virtual bool tabViewShouldSelectTabViewItem(TabView& /*tabView*/, TabViewItem& /*item*/) {
        return true;
    }
    // Before the change: the outgoing item is still the selected one.
    virtual void tabViewWillSelectTabViewItem(TabView& /*tabView*/, TabViewItem* /*item*/) {}
    virtual void tabViewDidSelectTabViewItem(TabView& /*tabView*/, TabViewItem* /*item*/) {}
};

// How a tab view draws its tabs: a row of tabs the user clicks, or none (a
// tabless tab view, whose program alone chooses the tab).
enum class TabViewType { topTabsBezelBorder, noTabsBezelBorder, noTabsLineBorder, noTabsNoBorder };

// Shows one of its tabs at a time: the selected item's view is its one
// subview. Selecting another item asks the delegate, tells it the change is
// coming, swaps the views (the outgoing disappears, the incoming appears when
// the tab view is in a window) and tells it the change is done. Selecting the
// item already selected does nothing. The first item added is selected.
class TabView : public View {
  public:
    std::string_view className() const override { return "NSTabView"; }

    const std::vector<std::shared_ptr<TabViewItem>>& tabViewItems() const { return items_; }
    long numberOfTabViewItems() const { return static_cast<long>(items_.size()); }
    // Throws std::out_of_range beyond the items.
    std::shared_ptr<TabViewItem> tabViewItemAtIndex(long index) const;
    long indexOfTabViewItem(const TabViewItem& item) const;
    void addTabViewItem(std::shared_ptr<TabViewItem> item);

    std::shared_ptr<TabViewItem> selectedTabViewItem() const { return selected_; }
    long indexOfSelectedTabViewItem() const;
    // Throws std::out_of_range for an index the tab view lacks.
    void selectTabViewItemAtIndex(long index);
    void selectTabViewItem(const std::shared_ptr<TabViewItem>& item);

    std::shared_ptr<TabViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TabViewDelegate> delegate) { delegate_ = std::move(delegate); }

    TabViewType tabViewType() const { return type_; }
    void setTabViewType(TabViewType type) { type_ = type; }
    // Whether it shows tabs that a user can click.
    bool hasTabs() const { return type_ == TabViewType::topTabsBezelBorder; }

    // --- The user's gesture

    // Clicks the tab at `index`: only a tab view with tabs, shown to the
    // user, takes it.
    bool userSelectTab(long index);

  private:
    TabViewType type_ = TabViewType::topTabsBezelBorder;
    std::vector<std::shared_ptr<TabViewItem>> items_;
    std::shared_ptr<TabViewItem> selected_;
    std::weak_ptr<TabViewDelegate> delegate_;
};

}  // namespace platform::appkit
