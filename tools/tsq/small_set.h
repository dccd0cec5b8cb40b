// A set of the few things one record has (its entries' places, its
// columns): looked for in a list while it is short, and in a tree only once
// a damaged file makes it long, so that neither a record's handful (one
// allocation each in a tree, a million records over) nor a hostile
// thousand (a search of the list each) costs much.
#pragma once

#include <algorithm>
#include <cstddef>
#include <set>
#include <vector>

namespace tsq {

template <class T>
class SmallSet {
 public:
  // False when value is in the set already.
  bool insert(const T& value) {
    if (list_.size() < listed) {
      if (std::find(list_.begin(), list_.end(), value) != list_.end()) return false;
      list_.push_back(value);
      return true;
    }
    if (tree_.empty()) tree_.insert(list_.begin(), list_.end());
    return tree_.insert(value).second;
  }

  void clear() {
    list_.clear();
    tree_.clear();
  }

 private:
  static constexpr std::size_t listed = 64;
  std::vector<T> list_;
  std::set<T> tree_;
};

}  // namespace tsq
