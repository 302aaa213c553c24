#include "Platform/AppKit/GridView.hpp"

#include <algorithm>
#include <stdexcept>

namespace platform::appkit {

void GridRow::setHidden(bool hidden) {
    hidden_ = hidden;
    if (const auto grid = grid_.lock()) grid->setNeedsLayout(true);
}

std::shared_ptr<View> GridRow::contentViewOfCell(long index) const {
    if (index < 0 || index >= numberOfCells()) throw std::out_of_range("grid cell index");
    return cells_[static_cast<std::size_t>(index)];
}

void GridRow::mergeCellsInRange(Range range) {
    if (range.end() > cells_.size() || range.end() < range.location) {
        throw std::out_of_range("grid cell range beyond the row's cells");
    }
    merged_.push_back(range);
    if (const auto grid = grid_.lock()) grid->setNeedsLayout(true);
}

long GridView::numberOfColumns() const {
    long columns = 0;
    for (const auto& row : rows_) columns = std::max(columns, row->numberOfCells());
    return columns;
}

std::shared_ptr<GridRow> GridView::rowAtIndex(long index) const {
    if (index < 0 || index >= numberOfRows()) throw std::out_of_range("grid row index");
    return rows_[static_cast<std::size_t>(index)];
}

long GridView::indexOfRow(const GridRow& row) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].get() == &row) return static_cast<long>(i);
    }
    return -1;
}

std::shared_ptr<GridRow> GridView::addRowWithViews(std::vector<std::shared_ptr<View>> views) {
    auto row = std::make_shared<GridRow>();
    row->grid_ = std::static_pointer_cast<GridView>(shared_from_this());
    for (const auto& view : views) {
        if (view) addSubview(view);
    }
    row->cells_ = std::move(views);
    rows_.push_back(row);
    return row;
}

std::shared_ptr<GridRow> GridView::rowOfView(const View& view) const {
    for (const auto& row : rows_) {
        for (const auto& cell : row->cells_) {
            if (cell.get() == &view) return row;
        }
    }
    return nullptr;
}

bool GridView::hidesSubview(const View& subview) const {
    const auto row = rowOfView(subview);
    return row && row->isHidden();
}

}  // namespace platform::appkit
