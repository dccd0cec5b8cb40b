/*
 * Orders a database image's records by its sort item. sortKey picks each record's key once,
 * orderKeys compares two keys as the store does, and sortRecords sorts a permutation of indexes
 * before moving the records into place.
 */
#include "tools/tsq/record_order.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "records/compare.h"
#include "storage/record_bytes.h"

namespace tsq {

const ItemImage* sortItemOf(const DatabaseImage& image) {
  if (image.sortItem == noItem || image.sortItem >= image.items.size()) return nullptr;
  return &image.items[image.sortItem];
}

FieldValue sortKey(const RecordImage& record, const ItemImage& item) {
  for (const FieldValue& value : record.values)
    if (value.fieldId == item.fieldId && value.valueType == item.valueType) return value;
  // No matching entry: the key is the item's type reset to its empty value, so a record lacking
  // the field still gets a key to compare.
  FieldValue empty;
  empty.fieldId = item.fieldId;
  empty.valueType = item.valueType;
  resetValue(empty);
  return empty;
}

int orderKeys(const FieldValue& a, const FieldValue& b) {
  int result = 0;
  // A type the store cannot compare orders nothing: every key is equal.
  if (compareValues(a, b, result) != err::ok) return 0;
  return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

void sortRecords(DatabaseImage& image) {
  const ItemImage* item = sortItemOf(image);
  if (item == nullptr) return;
  std::vector<FieldValue> keys;
  keys.reserve(image.records.size());
  for (const RecordImage& record : image.records) keys.push_back(sortKey(record, *item));
  std::vector<std::size_t> order(keys.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Keys equal to every value cannot be ranked against the others, so they are moved behind the
  // rest, in their own order, and only the range before them is sorted.
  const auto ordered =
      std::stable_partition(order.begin(), order.end(), [&](std::size_t k) { return !equalsEverything(keys[k]); });
  std::stable_sort(order.begin(), ordered, [&](std::size_t a, std::size_t b) { return orderKeys(keys[a], keys[b]) < 0; });
  std::vector<RecordImage> sorted;
  sorted.reserve(order.size());
  for (std::size_t index : order) sorted.push_back(std::move(image.records[index]));
  image.records = std::move(sorted);
}

}  // namespace tsq
