/*
 * Keeps an ordered list of tab items and swaps their views as the selection changes. Adding the
 * first item, selecting by index and a user's click all end in selectTabViewItem, the one place
 * that sets selected_. It consults the delegate, removes the old view, records the item and adds
 * the new view, in that order.
 */
#include "Platform/AppKit/TabView.hpp"

#include <stdexcept>
#include <utility>

namespace platform::appkit {

std::shared_ptr<View> TabViewItem::view() const {
    return controller_ ? controller_->view() : view_;
}

std::shared_ptr<TabViewItem> TabView::tabViewItemAtIndex(long index) const {
    if (index < 0 || index >= numberOfTabViewItems()) {
        throw std::out_of_range("tab view item index " + std::to_string(index) + " beyond " +
                                std::to_string(numberOfTabViewItems()) + " items");
    }
    return items_[static_cast<std::size_t>(index)];
}

long TabView::indexOfTabViewItem(const TabViewItem& item) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].get() == &item) return static_cast<long>(i);
    }
    return -1;
}

void TabView::addTabViewItem(std::shared_ptr<TabViewItem> item) {
    item->tabView_ = std::static_pointer_cast<TabView>(shared_from_this());
    items_.push_back(item);
    // If the delegate refuses this first selection, selected_ stays null and the next item added
    // tries again.
    if (!selected_) selectTabViewItem(item);
}

long TabView::indexOfSelectedTabViewItem() const {
    return selected_ ? indexOfTabViewItem(*selected_) : -1;
}

void TabView::selectTabViewItemAtIndex(long index) {
    selectTabViewItem(tabViewItemAtIndex(index));
}

void TabView::selectTabViewItem(const std::shared_ptr<TabViewItem>& item) {
    if (!item || item == selected_ || indexOfTabViewItem(*item) < 0) return;
    // A delegate may drop the last outside reference to the tab view during its calls, so this one
    // holds it until the end.
    const auto keepAlive = weak_from_this().lock();
    const auto delegate = delegate_.lock();
    if (delegate && !delegate->tabViewShouldSelectTabViewItem(*this, *item)) return;
    if (delegate) delegate->tabViewWillSelectTabViewItem(*this, item.get());
    if (selected_) {
        if (const auto outgoing = selected_->view()) outgoing->removeFromSuperview();
    }
    selected_ = item;
    if (const auto incoming = item->view()) addSubview(incoming);
    if (delegate) delegate->tabViewDidSelectTabViewItem(*this, item.get());
}

bool TabView::userSelectTab(long index) {
    if (!hasTabs() || !isShownToUser() || index < 0 || index >= numberOfTabViewItems()) {
        return false;
    }
    // The result says that the click was taken: it is true even when the delegate refuses the
    // change.
    selectTabViewItemAtIndex(index);
    return true;
}

}  // namespace platform::appkit
