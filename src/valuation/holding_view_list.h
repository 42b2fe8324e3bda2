// HoldingViewList: the holding views of one answer, in answer order, read as a range of
// const HoldingView&.
//
// Contract:
// - The list shares its views: copying a list, or building a new one from an old one with
//   a few views replaced, copies pointers and never a view. Views are immutable once in a
//   list, so a view shared by two lists reads the same in both whatever becomes of either.
// - A list made from a std::vector<HoldingView> moves the views into one shared block; the
//   block lives as long as any of its views is in some list (so a view replaced later may
//   outlive its replacement's list by that block, never by more).
#pragma once

#include <compare>
#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

#include "valuation/holding_view.h"

namespace nuvra {

class HoldingViewList {
 public:
  using Shared = std::shared_ptr<const HoldingView>;

  class const_iterator {
   public:
    using iterator_concept = std::random_access_iterator_tag;
    using iterator_category = std::random_access_iterator_tag;
    using value_type = HoldingView;
    using difference_type = std::ptrdiff_t;
    using pointer = const HoldingView*;
    using reference = const HoldingView&;

    const_iterator() = default;
    explicit const_iterator(std::vector<Shared>::const_iterator at) : at_(at) {}

    reference operator*() const { return **at_; }
    pointer operator->() const { return at_->get(); }
    reference operator[](difference_type n) const { return *at_[n]; }
    const_iterator& operator++() { ++at_; return *this; }
    const_iterator operator++(int) { return const_iterator(at_++); }
    const_iterator& operator--() { --at_; return *this; }
    const_iterator operator--(int) { return const_iterator(at_--); }
    const_iterator& operator+=(difference_type n) { at_ += n; return *this; }
    const_iterator& operator-=(difference_type n) { at_ -= n; return *this; }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.at_ - b.at_; }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.at_ <=> b.at_; }

   private:
    std::vector<Shared>::const_iterator at_;
  };
  using iterator = const_iterator;
  using value_type = HoldingView;
  using size_type = std::size_t;

  HoldingViewList() = default;
  // Implicit, so that code holding plain views (a test's, a what-if's) passes them where a
  // list is read.
  HoldingViewList(std::vector<HoldingView> views) {  // NOLINT(google-explicit-constructor)
    auto block = std::make_shared<const std::vector<HoldingView>>(std::move(views));
    views_.reserve(block->size());
    for (const HoldingView& view : *block) views_.emplace_back(block, &view);  // sharing the block's count
  }

  std::size_t size() const { return views_.size(); }
  bool empty() const { return views_.empty(); }
  const HoldingView& operator[](std::size_t i) const { return *views_[i]; }
  const HoldingView& front() const { return *views_.front(); }
  const HoldingView& back() const { return *views_.back(); }
  const_iterator begin() const { return const_iterator(views_.begin()); }
  const_iterator end() const { return const_iterator(views_.end()); }

  // The pointer itself, to put the same view into another list.
  const Shared& shared(std::size_t i) const { return views_[i]; }
  void reserve(std::size_t count) { views_.reserve(count); }
  void push_back(Shared view) { views_.push_back(std::move(view)); }
  void push_back(HoldingView view) { views_.push_back(std::make_shared<const HoldingView>(std::move(view))); }
  // Puts `view` in place of the i-th (the old one stays unchanged in every other list).
  void replace(std::size_t i, HoldingView view) { views_[i] = std::make_shared<const HoldingView>(std::move(view)); }

 private:
  std::vector<Shared> views_;
};

}  // namespace nuvra
