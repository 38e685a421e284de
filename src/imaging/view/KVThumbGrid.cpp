/*
 * Lays out thumbnails in a grid of equal cells and answers questions about it: how many columns
 * and rows fit, where each cell sits, which cell a point hits, where a keyboard move lands, which
 * cells lie between two, and how a caption is shortened to fit. KVComputeThumbLayout stores each
 * cell's pixel place along with its row and column, and KVThumbAtPos and KVThumbRange later read
 * those rows and columns back. A cell steps by its thumb size plus one border, with a border
 * before the first row and column; in single mode every cell shares the top-left place.
 */
#include "imaging/view/KVThumbGrid.h"

#include <algorithm>
#include <climits>
#include <cstdint>

// Sizes and places are worked out in 64 bits, so that no sum or product of int settings overflows.
namespace {

int64_t ColumnStep(const TKVThumbMetrics& m) { return int64_t(m.horizBorder) + m.thumbWidth; }
int64_t RowStep(const TKVThumbMetrics& m) { return int64_t(m.vertBorder) + m.thumbHeight; }

// Example: border 4 and width 100 give a step of 104, so column 2 starts at 2 * 104 + 4 = 212.
int64_t CellLeft(const TKVThumbMetrics& m, int col) { return m.single ? 0 : col * ColumnStep(m) + m.horizBorder; }
int64_t CellTop(const TKVThumbMetrics& m, int row) { return m.single ? 0 : row * RowStep(m) + m.vertBorder; }

// Places in 64 bits are clamped to the limit both ways before they are stored in the int fields of
// a layout.
int ToLayout(int64_t value) { return int(std::clamp<int64_t>(value, -KVThumbLayoutLimit, KVThumbLayoutLimit)); }

}  // namespace

int KVThumbColumns(const TKVThumbMetrics& m, int clientWidth) {
    // A gridWidth other than -1 is a fixed column count and ignores the client width.
    if (m.gridWidth != -1) return m.gridWidth;
    const int64_t step = ColumnStep(m);
    if (step <= 0) return 0;
    // Whole columns after the leading border: border 4, width 100 and client width 420 give 416 /
    // 104 = 4 columns; a client narrower than the border gives 0.
    return int(std::max<int64_t>((clientWidth - int64_t(m.horizBorder)) / step, 0));
}

TKVGridLayout KVComputeThumbLayout(const TKVThumbMetrics& m, int columns, int count) {
    TKVGridLayout layout;
    layout.cells.resize(size_t(std::max(count, 0)));
    int c = 0, r = 0;
    int64_t maxX = 0, maxY = 0;
    for (TKVCellPlace& cell : layout.cells) {
        const int64_t x = CellLeft(m, c), y = CellTop(m, r);
        cell.x = ToLayout(x);
        cell.y = ToLayout(y);
        cell.row = r;
        cell.col = c;
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
        ++c;
        // A column count of zero or less is never reached by c, so every cell then stays in row 0;
        // in single mode each cell is put back at row 0 and column 0.
        if (m.single || c == columns) {
            c = 0;
            r = m.single ? 0 : r + 1;
        }
    }
    // One step past the last cell's left edge adds its width and the border to its right: with 4
    // columns of step 104 the last cell starts at 316, so the width is 420.
    layout.width = ToLayout(maxX + ColumnStep(m));
    layout.height = ToLayout(maxY + RowStep(m));
    return layout;
}

int KVThumbAtPos(const TKVThumbMetrics& m, const TKVGridLayout& layout, int columns, int viewX, int viewY, int x,
                 int y) {
    const int64_t rowStep = RowStep(m), colStep = ColumnStep(m);
    if (rowStep <= 0 || colStep <= 0) return -1;
    const int64_t px = int64_t(x) + viewX, py = int64_t(y) + viewY;
    if (px < 0 || py < 0) return -1;
    // A point past the last column wraps into the next row's index, but that cell's own place then
    // fails the test below, so it hits nothing.
    const int64_t index = px / colStep + py / rowStep * columns;
    if (index < 0 || index >= int64_t(layout.cells.size())) return -1;
    // The place follows from the cell's row and column, also where the layout could not hold it.
    const TKVCellPlace& cell = layout.cells[size_t(index)];
    const int64_t left = CellLeft(m, cell.col), top = CellTop(m, cell.row);
    // A point on a border misses: x = 210 falls in column 2 by division, yet that cell starts at
    // 212, so the result is -1.
    if (px < left || px >= left + m.thumbWidth || py < top || py >= top + m.thumbHeight) return -1;
    return int(index);
}

int KVThumbsPerPage(const TKVThumbMetrics& m, int columns, int clientHeight) {
    const int64_t rowStep = RowStep(m);
    if (rowStep <= 0) return 0;
    // Only whole rows count: border 4, height 100 and client height 320 give 316 / 104 = 3 rows,
    // so 12 thumbs with 4 columns.
    const int64_t rows = (clientHeight - int64_t(m.vertBorder)) / rowStep;
    return int(std::clamp<int64_t>(columns * rows, INT_MIN, INT_MAX));
}

int KVThumbMoveTarget(TKVThumbMove move, int s, int count, int columns, int gridWidth, int perPage) {
    if (count <= 0) return -1;
    switch (move) {
    case kvmPrevious:
        // s below zero means no current thumb; from there Next goes to 0 while Previous and the
        // upward moves give -1.
        return s >= 0 ? s - 1 : -1;
    case kvmNext:
        return s + 1;
    case kvmRowUp:
        if (s < 0) return -1;
        // gridWidth of zero makes row moves step by one thumb; otherwise they step by a whole row,
        // stopping at the first or last thumb.
        return gridWidth != 0 ? int(std::max<int64_t>(int64_t(s) - columns, 0)) : s - 1;
    case kvmRowDown:
        return gridWidth != 0 ? int(std::min<int64_t>(int64_t(s) + columns, count - 1)) : s + 1;
    case kvmFirst:
        return 0;
    case kvmLast:
        return count - 1;
    case kvmPageDown:
        // Example: perPage 12 from s = 5 among 10 thumbs gives min(17, 9) = 9.
        return int(std::min<int64_t>(int64_t(perPage) + s, count - 1));
    case kvmPageUp:
        return s >= 0 ? int(std::max<int64_t>(s - int64_t(perPage), 0)) : -1;
    }
    return -1;
}

std::vector<int> KVThumbRange(int from, int to, bool region, const TKVGridLayout& layout) {
    std::vector<int> range;
    const int count = int(layout.cells.size());
    // Any end outside the layout gives an empty range.
    if (from < 0 || to < 0 || from >= count || to >= count) return range;
    if (region) {
        const TKVCellPlace &a = layout.cells[size_t(from)], &b = layout.cells[size_t(to)];
        const int row0 = std::min(a.row, b.row), row1 = std::max(a.row, b.row);
        const int col0 = std::min(a.col, b.col), col1 = std::max(a.col, b.col);
        for (int i = 0; i < count; ++i) {
            const TKVCellPlace& cell = layout.cells[size_t(i)];
            // Every cell inside the rectangle spanned by the two ends' rows and columns, in index
            // order, leaving out both ends.
            if (i != from && i != to && cell.row >= row0 && cell.row <= row1 && cell.col >= col0 && cell.col <= col1)
                range.push_back(i);
        }
        return range;
    }
    const int step = to > from ? 1 : -1;
    if (from == to) return range;
    // The indices strictly between the ends, walking from `from` toward `to`: from 7 to 3 gives 6,
    // 5, 4.
    for (int i = from + step; i != to; i += step) range.push_back(i);
    return range;
}

std::u16string KVFitCaption(const std::u16string& text, int width, int mode,
                            const std::function<int(const std::u16string&)>& measure) {
    // Only modes 0 and 1 shorten; any other mode, a text of fewer than two characters, or a text
    // that already fits comes back unchanged.
    if ((mode != 0 && mode != 1) || text.size() < 2 || measure(text) <= width) return text;
    const std::u16string dots = u"...";
    std::u16string fitted = text;
    for (size_t k = 2; k <= text.size(); ++k) {
        // Mode 0 drops k characters from the end and puts the dots after; mode 1 drops k - 1 from
        // the start and puts them before: for "abcdef" the first tries are "abcd..." and
        // "...bcdef".
        const std::u16string part = mode == 0 ? text.substr(0, text.size() - k) : text.substr(k - 1);
        if (part.empty()) break;
        fitted = mode == 0 ? part + dots : dots + part;
        // The first try that fits wins; when none fits, the shortest try is kept, one character
        // and the dots.
        if (measure(fitted) <= width) break;
    }
    return fitted;
}
