// GrowArray: the growable array with an explicit grow step that holds every
// list of a group and the material table.
#pragma once

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace support {

// Elements 0..Count()−1 are in use; the slots behind them, up to Capacity(),
// exist and are default-constructed before they come into use.
//
// Slots are relocated by construction, never by assignment: types whose copy
// assignment keeps some fields of the destination (GroupFace) keep the whole
// slot when the array grows.
template <typename T>
class GrowArray {
    static_assert(!std::is_same<T, bool>::value, "std::vector<bool> has no element slots");

public:
    // growBy below 1 counts as 1.
    explicit GrowArray(int growBy = 1, int capacity = 0) : growBy_(std::max(growBy, 1)) {
        Relocate(std::max(capacity, 0), 0);
    }

    GrowArray(const GrowArray& other) : growBy_(other.growBy_) { CopyFrom(other); }

    GrowArray& operator=(const GrowArray& other) {
        if (this != &other) {
            growBy_ = other.growBy_;
            CopyFrom(other);
        }
        return *this;
    }

    GrowArray(GrowArray&& other) noexcept
        : slots_(std::move(other.slots_)),
          count_(other.count_),
          capacity_(other.capacity_),
          growBy_(other.growBy_) {
        other.slots_.clear();
        other.count_ = 0;
        other.capacity_ = 0;
    }

    GrowArray& operator=(GrowArray&& other) noexcept {
        if (this != &other) {
            slots_ = std::move(other.slots_);
            count_ = other.count_;
            capacity_ = other.capacity_;
            growBy_ = other.growBy_;
            other.slots_.clear();
            other.count_ = 0;
            other.capacity_ = 0;
        }
        return *this;
    }

    ~GrowArray() = default;

    // Element i for any 0 ≤ i < INT_MAX; the count becomes i + 1 if it was
    // smaller, so writing element Count() appends. Past the capacity, the
    // capacity grows by the smallest multiple of GrowBy() that exceeds i.
    T& GetAt(int i) {
        assert(i >= 0 && i < INT_MAX);
        int fresh = INT_MAX;
        if (i >= capacity_) {
            const long long steps = (static_cast<long long>(i) - capacity_) / growBy_ + 1;
            fresh = Relocate(ClampCapacity(capacity_ + steps * growBy_), count_);
        }
        if (i >= count_) {
            ResetSlots(count_, std::min(i + 1, fresh));
            count_ = i + 1;
        }
        return slots_[static_cast<std::size_t>(i)];
    }

    // Count n (0 when negative), keeping the first min(Count(), n) elements.
    // The capacity becomes the smallest multiple of GrowBy() not below n, and
    // at least GrowBy().
    void SetSize(int n) {
        n = std::max(n, 0);
        const long long steps = (static_cast<long long>(n) + growBy_ - 1) / growBy_;
        const int capacity = ClampCapacity(std::max<long long>(steps * growBy_, growBy_));
        const int keep = std::min(count_, n);
        int fresh = INT_MAX;
        if (capacity != capacity_) {
            fresh = Relocate(capacity, keep);
        }
        if (n > keep) {
            ResetSlots(keep, std::min(n, fresh));
        }
        count_ = n;
    }

    // Removes element i (0 ≤ i < Count()): the later elements move down one
    // place by assignment; the capacity stays.
    void RemoveAt(int i) {
        assert(i >= 0 && i < count_);
        for (int k = i; k + 1 < count_; ++k) {
            slots_[static_cast<std::size_t>(k)] = slots_[static_cast<std::size_t>(k) + 1];
        }
        --count_;
    }

    // Drops the last element (Count() > 0); the capacity stays.
    void RemoveLast() {
        assert(count_ > 0);
        --count_;
    }

    // Element access without growth; 0 ≤ i < Count().
    T& operator[](int i) {
        assert(i >= 0 && i < count_);
        return slots_[static_cast<std::size_t>(i)];
    }
    const T& operator[](int i) const {
        assert(i >= 0 && i < count_);
        return slots_[static_cast<std::size_t>(i)];
    }

    // Makes room underneath for n elements without a move on the way there,
    // growing by half again at least, so that asking for a little more each
    // time stays linear; the grow rule and Capacity() are not affected. The
    // room covers the capacity the grow rule gives n elements, which lies
    // below n + GrowBy().
    void ReserveStorage(int n) {
        const std::size_t wanted =
            n > 0 ? static_cast<std::size_t>(n) + static_cast<std::size_t>(growBy_) - 1 : 0;
        if (wanted > slots_.capacity()) {
            slots_.reserve(std::max(wanted, slots_.capacity() + slots_.capacity() / 2));
        }
    }

    // Gives back room underneath beyond the capacity, as ReserveStorage may
    // have left, when it is more than the slots in use: the copy that gives
    // it back costs more than the room a growth step leaves, which is never
    // touched.
    void ShrinkStorage() {
        if (slots_.capacity() / 2 > slots_.size()) {
            slots_.shrink_to_fit();
        }
    }

    int Count() const { return count_; }
    // The capacity of the grow rule above. The storage underneath grows
    // geometrically, so that appending one element at a time stays linear
    // whatever the step; only memory use and speed depend on it.
    int Capacity() const { return capacity_; }
    int GrowBy() const { return growBy_; }

    T* begin() { return slots_.data(); }
    T* end() { return slots_.data() + count_; }
    const T* begin() const { return slots_.data(); }
    const T* end() const { return slots_.data() + count_; }

private:
    static int ClampCapacity(long long capacity) {
        return static_cast<int>(std::min<long long>(capacity, INT_MAX));
    }

    // Makes the capacity capacity, the first keep slots carried over whole.
    // Slots past keep are never read before ResetSlots renews them, so the
    // storage may keep them. It grows by at least half again and gives memory
    // back only when it holds four times what the capacity asks for. Returns
    // the first slot that is newly made (INT_MAX for none), which needs no
    // renewing.
    int Relocate(int capacity, int keep) {
        const std::size_t wanted = static_cast<std::size_t>(capacity);
        int fresh = INT_MAX;
        if (wanted > slots_.size()) {
            if (wanted > slots_.capacity()) {
                slots_.reserve(std::max(wanted, slots_.capacity() + slots_.capacity() / 2));
            }
            fresh = static_cast<int>(slots_.size());
            slots_.resize(wanted);
        } else if (slots_.size() / 4 > wanted) {
            std::vector<T> made;
            made.reserve(wanted);
            for (int k = 0; k < keep; ++k) {
                made.emplace_back(std::move(slots_[static_cast<std::size_t>(k)]));
            }
            made.resize(wanted);
            slots_.swap(made);
            fresh = keep;
        }
        capacity_ = capacity;
        return fresh;
    }

    // Slots coming into use start as new ones, whatever an earlier, longer
    // count left in them.
    void ResetSlots(int from, int to) {
        for (int k = from; k < to; ++k) {
            T* slot = &slots_[static_cast<std::size_t>(k)];
            slot->~T();
            ::new (static_cast<void*>(slot)) T();
        }
    }

    void CopyFrom(const GrowArray& other) {
        std::vector<T> fresh;
        fresh.reserve(static_cast<std::size_t>(other.capacity_));
        for (int k = 0; k < other.count_; ++k) {
            fresh.emplace_back(other.slots_[static_cast<std::size_t>(k)]);
        }
        fresh.resize(static_cast<std::size_t>(other.capacity_));
        slots_.swap(fresh);
        count_ = other.count_;
        capacity_ = other.capacity_;
    }

    // At least capacity_ slots; the first count_ are in use.
    std::vector<T> slots_;
    int count_ = 0;
    int capacity_ = 0;
    int growBy_ = 1;
};

}  // namespace support
