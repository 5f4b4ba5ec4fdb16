#pragma once

#include "row_check.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

namespace chromaloom {

// Rows of per-position values, each of the same length and placed so that
// one chosen position starts a 64-byte cache line in every row: whole
// vectors loaded or stored from that position on never straddle two lines.
// A position holds perPosition values of T; positions run from 0 to
// positions - 1. The contents start undefined.
template <class T>
class LineRows {
public:
    static constexpr std::size_t LineBytes = 64;

    LineRows(std::size_t rows, std::size_t positions, std::size_t alignedPosition, std::size_t perPosition = 1)
        : rows_(rows) {
        const std::size_t perLine = LineBytes / sizeof(T);
        const std::size_t positionsPerLine = perLine / perPosition;
        skew_ = (positionsPerLine - alignedPosition % positionsPerLine) % positionsPerLine * perPosition;
        stride_ = (skew_ + positions * perPosition + perLine - 1) / perLine * perLine;
        size_ = rows * stride_;
        storage_.reset(static_cast<T*>(::operator new(size_ * sizeof(T), std::align_val_t{LineBytes})));
    }

    T* Row(std::size_t row) const {
        CheckRow(static_cast<std::int64_t>(row), static_cast<std::int64_t>(rows_));
        return storage_.get() + row * stride_ + skew_;
    }

    void Clear() { std::fill_n(storage_.get(), size_, T{}); }

private:
    std::size_t rows_, skew_, stride_, size_;
    struct Free {
        void operator()(T* p) const { ::operator delete(p, std::align_val_t{LineBytes}); }
    };
    std::unique_ptr<T, Free> storage_;
};

} // namespace chromaloom
