#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/AppKit/Geometry.hpp"
#include "Platform/AppKit/View.hpp"
#include "Platform/Foundation/Object.hpp"

namespace platform::appkit {

class GridView;

// One row of a grid: its cells, each holding a view or nothing. Hiding a row
// hides the views of its cells; merging cells makes one cell span several
// columns.
class GridRow : public foundation::Object {
  public:
    std::string_view className() const override { return "NSGridRow"; }

    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);

    long numberOfCells() const { return static_cast<long>(cells_.size()); }
    // The view of the cell at `index` (null for an empty cell); throws
    // std::out_of_range beyond the cells.
    std::shared_ptr<View> contentViewOfCell(long index) const;
    // Merges the cells of the range into one; throws std::out_of_range when
    // the range reaches beyond the row's cells.
    void mergeCellsInRange(Range range);
    const std::vector<Range>& mergedRanges() const { return merged_; }

    std::shared_ptr<GridView> gridView() const { return grid_.lock(); }

  private:
    friend class GridView;

    std::string identifier_;
    bool hidden_ = false;
    std::vector<std::shared_ptr<View>> cells_;
    std::vector<Range> merged_;
    std::weak_ptr<GridView> grid_;
};

// Views laid out in rows and columns.
class GridView : public View {
  public:
    std::string_view className() const override { return "NSGridView"; }

    long numberOfRows() const { return static_cast<long>(rows_.size()); }
    long numberOfColumns() const;
    // Throws std::out_of_range beyond the rows.
    std::shared_ptr<GridRow> rowAtIndex(long index) const;
    long indexOfRow(const GridRow& row) const;
    // Adds a row whose cells hold `views` (null for an empty cell).
    std::shared_ptr<GridRow> addRowWithViews(std::vector<std::shared_ptr<View>> views);
    // The row that holds `view` in one of its cells, if any.
    std::shared_ptr<GridRow> rowOfView(const View& view) const;

  protected:
    bool hidesSubview(const View& subview) const override;

  private:
    std::vector<std::shared_ptr<GridRow>> rows_;
};

}  // namespace platform::appkit
