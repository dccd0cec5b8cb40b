#include "tools/tsq/definition_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace tsq {

namespace {

constexpr std::size_t pieceSize = std::size_t{1} << 20;

// A read that fills the buffer unless the text ends (or fails: -1).
ssize_t readFully(int file, char* buffer, std::size_t size, std::int64_t at = -1) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = at < 0 ? ::read(file, buffer + done, size - done)
                               : ::pread(file, buffer + done, size - done, static_cast<off_t>(at + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

bool writeFully(int file, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(file, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

// The text a piece at a time, for the JSON library's reading and for the
// places its messages name. Every piece but the last is whole, so that
// the hash of the text does not depend on how the reads fell.
struct DefinitionFile::Source {
  int file;
  int spool;      // copy each piece here (the first reading of a pipe), or -1
  int again;      // where the text is read again for a place: the file or its spool
  std::vector<char> piece = std::vector<char>(pieceSize);
  std::size_t at = 0;
  std::size_t size = 0;
  std::uint64_t base = 0;       // the offset of the piece
  std::uint64_t lastValue = 0;  // the offset where the reader last gave a key or plain value
  std::uint64_t hash = 0x9E3779B97F4A7C15u;
  bool failed = false;     // a read (or a copy into the spool) failed
  bool longGap = false;    // stopped: too long a stretch without a value

  // Whether there is a character to take: the iterator's end.
  bool ready() { return at < size || refill(); }
  std::uint64_t offset() const { return base + at; }
  void mark() { lastValue = offset(); }

  bool refill() {
    if (failed || longGap) return false;
    base += size;
    at = size = 0;
    // The library keeps what it read since its last key or plain value (a
    // text, a number or a word): white space and brackets, or a value it
    // has not finished. That stretch is held to a bound.
    if (base - lastValue > maxStretch) {
      longGap = true;
      return false;
    }
    const ssize_t got = readFully(file, piece.data(), piece.size());
    if (got < 0 || (got > 0 && spool >= 0 && !writeFully(spool, piece.data(), static_cast<std::size_t>(got)))) {
      failed = true;
      return false;
    }
    size = static_cast<std::size_t>(got);
    addToHash();
    return size > 0;
  }

  void addToHash() {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, piece.data() + i, 8);
      hash = (hash ^ word) * 0x100000001B3u;
      hash ^= hash >> 29;
    }
    for (; i < size; ++i) hash = (hash ^ static_cast<unsigned char>(piece[i])) * 0x100000001B3u;
  }

  // "line L, column C" of the character at offset, read again from the start.
  std::string placeAt(std::uint64_t offset) const {
    TextPlace place;
    std::vector<char> buffer(pieceSize);
    for (std::uint64_t done = 0; done < offset;) {
      const ssize_t got = readFully(again, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(
                                                              buffer.size(), offset - done)),
                                    static_cast<std::int64_t>(done));
      if (got <= 0) break;
      place.advance(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
      done += static_cast<std::uint64_t>(got);
    }
    return place.said();
  }

  // The offset of the first character from offset on that is neither white
  // space nor a separator of values (offset itself when the text has none).
  std::uint64_t pastSeparators(std::uint64_t offset) const {
    std::vector<char> buffer(pieceSize);
    for (std::uint64_t next = offset; next - offset <= maxStretch;) {
      const ssize_t got = readFully(again, buffer.data(), buffer.size(), static_cast<std::int64_t>(next));
      if (got <= 0) break;
      for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i, ++next)
        if (buffer[i] == 0 || std::strchr(" \t\r\n:,", buffer[i]) == nullptr) return next;
    }
    return offset;
  }

  // The place where needle first occurs in the text read so far; empty when nowhere.
  std::string placeOfFirst(std::string_view needle) const {
    std::string window;
    std::vector<char> buffer(pieceSize);
    const std::uint64_t end = offset();
    std::uint64_t windowStart = 0;
    for (std::uint64_t done = 0; done < end && !needle.empty();) {
      const ssize_t got = readFully(again, buffer.data(),
                                    static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - done)),
                                    static_cast<std::int64_t>(done));
      if (got <= 0) break;
      done += static_cast<std::uint64_t>(got);
      window.append(buffer.data(), static_cast<std::size_t>(got));
      if (std::size_t found = window.find(needle); found != std::string::npos) return placeAt(windowStart + found);
      // What may begin a match in the next piece stays.
      const std::size_t keep = std::min(window.size(), needle.size() - 1);
      windowStart += window.size() - keep;
      window.erase(0, window.size() - keep);
    }
    return std::string();
  }
};

namespace {

// Said where the long stretch starts: past the separators after the last
// key or value, at the first character of what follows.
std::string longGapMessage(const DefinitionFile::Source& source) {
  return source.placeAt(source.pastSeparators(source.lastValue)) +
         ": more than 1 MB of text without a key or a plain value (text, number, true, false or null) starts here; "
         "no definition needs that";
}

// The iterator the JSON library reads the text through.
class SourceIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  SourceIterator() = default;
  explicit SourceIterator(DefinitionFile::Source& source) : source_(&source) {}
  const char& operator*() const { return source_->piece[source_->at]; }
  SourceIterator& operator++() {
    ++source_->at;
    return *this;
  }
  bool operator==(const SourceIterator& other) const { return atEnd() == other.atEnd(); }

 private:
  bool atEnd() const { return source_ == nullptr || !source_->ready(); }
  DefinitionFile::Source* source_ = nullptr;
};

// Builds a value from the reader's events as the library builds its own: a
// key given twice keeps its first place and takes its last value. size
// tells roughly the memory it takes.
class ValueBuilder {
 public:
  void reset() {
    root_ = Json();
    open_.clear();
    slot_ = nullptr;
    size_ = 0;
  }
  void put(Json&& value) { place(std::move(value)); }
  void open(Json&& container) { open_.push_back(place(std::move(container))); }
  void close() {
    assert(!open_.empty());
    open_.pop_back();
  }
  void key(const std::string& name) {
    assert(!open_.empty() && open_.back()->is_object());
    size_ += nodeSize + name.size();
    slot_ = &(*open_.back())[name];
  }
  Json& root() { return root_; }
  std::size_t size() const { return size_; }

 private:
  // A value and its room in its container; a container's own list and
  // the allocation that holds it take about as much again twice over.
  static constexpr std::size_t nodeSize = 32;
  static constexpr std::size_t containerSize = 96;

  Json* place(Json&& value) {
    size_ += value.is_structured() ? containerSize
                                   : nodeSize + (value.is_string() ? value.get_ref<const std::string&>().size() : 0);
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    assert(slot_ != nullptr);
    *slot_ = std::move(value);
    return slot_;
  }

  Json root_;
  std::vector<Json*> open_;  // the containers being built, outermost first
  Json* slot_ = nullptr;     // where the object's value for the last key goes
  std::size_t size_ = 0;
};

// The events of one reading of the text. Depth counts the containers open
// around an event: the definition's own keys are met at depth 1, the
// elements of its records list at 2, their keys and values at 3.
//
// The first reading builds the definition without the records' elements
// (the list stands there empty) and, from each element, its "_flags" and
// "_id" alone, for the ids given. When the rest of the definition read so
// far makes a layout as a list of records begins, it reads the records
// against it as it goes: a guess, which stands when the layout stays the
// same, the list is the definition's and the numbering cannot have
// changed. Otherwise the second reading builds one element at a time, of
// the list that is the definition's (the last given as "records"), and
// hands over the record it makes.
class DefinitionReading {
 public:
  enum class Pass { layout, records };

  DefinitionReading(Pass pass, DefinitionFile::Source& source, IdCensus& census, const DefinitionFile::Begin& begin,
                    const DefinitionFile::Each& each)
      : pass_(pass), source_(source), census_(census), begin_(begin), each_(each) {}

  // For the first reading: where the layout guessed is kept.
  void guessInto(DatabaseImage& guess) { guess_ = &guess; }
  // For the second reading: the list and the layout that are the definition's.
  void deliverTo(std::size_t list, const std::vector<ItemImage>& items) {
    chosen_ = list;
    items_ = &items;
  }

  Json& definition() { return layout_.root(); }
  std::size_t lists() const { return lists_; }
  DefinitionFile::Outcome outcome() const { return outcome_; }
  std::string& error() { return error_; }

  // Whether the records read against the layout guessed are the
  // definition's, read against layout; error: the first record at fault.
  bool guessStands(const DatabaseImage& layout, std::string& error) {
    if (guess_ == nullptr || chosen_ == 0 || chosen_ != lists_ || guessLost_) return false;
    if (orderAndItems(*guess_) != orderAndItems(layout)) return false;
    error = guessError_;
    return true;
  }

  bool null() { return value(Json(nullptr)); }
  bool boolean(bool v) { return value(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return value(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return value(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return value(Json(v)); }
  bool string(Json::string_t& v) { return value(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return value(Json::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& name) {
    source_.mark();
    if (!topObject_) return true;
    if (depth_ == 1) {
      topKey_ = name;
      layout_.key(name);
      return withinBound(layout_);
    }
    if (inList_ && depth_ == 3 && pass_ == Pass::layout)
      capture_ = identityOpen_ && (name == "_flags" || name == "_id");
    return toBuilders([&](ValueBuilder& builder, bool) { builder.key(name); });
  }

  bool parse_error(std::size_t, const std::string&, const Json::exception& failure) {
    if (source_.failed) {
      outcome_ = DefinitionFile::Outcome::unreadable;
      return false;
    }
    outcome_ = DefinitionFile::Outcome::bad;
    if (source_.longGap) {
      error_ = longGapMessage(source_);
      return false;
    }
    error_ = jsonFailureMessage(
        failure, [&](std::size_t offset) { return source_.placeAt(offset); },
        [&](std::string_view needle) { return source_.placeOfFirst(needle); });
    return false;
  }

 private:
  // What reading a record depends on: the items and the sort item.
  static std::vector<std::uint8_t> orderAndItems(const DatabaseImage& layout) {
    DatabaseImage part;
    part.items = layout.items;
    part.sortItem = layout.sortItem;
    return encodeDatabase(part);
  }

  bool value(Json&& v) {
    source_.mark();
    if (depth_ == 0) return true;  // not an object: nothing of it is needed
    if (inList_ && depth_ == 2) {
      index_ = elements_++;
      if (!delivering()) return true;
      element_.reset();
      element_.put(std::move(v));
      return deliver();
    }
    return toBuilders([&](ValueBuilder& builder, bool last) { builder.put(last ? std::move(v) : Json(v)); });
  }

  bool open(Json&& container) {
    const std::size_t depth = depth_++;
    if (depth == 0) {
      topObject_ = container.is_object();
      if (topObject_) layout_.open(std::move(container));
      return true;
    }
    if (topObject_ && depth == 1 && topKey_ == "records" && container.is_array()) return beginList();
    if (inList_ && depth == 2) {
      index_ = elements_++;
      capture_ = false;
      identityOpen_ = pass_ == Pass::layout && container.is_object();
      if (identityOpen_) {
        identity_.reset();
        identity_.open(Json::object());
      }
      if (delivering()) {
        element_.reset();
        element_.open(std::move(container));
      }
      return true;
    }
    return toBuilders([&](ValueBuilder& builder, bool) { builder.open(Json(container)); });
  }

  bool close() {
    const std::size_t depth = --depth_;
    if (depth == 0) {
      if (topObject_) layout_.close();
      return true;
    }
    if (inList_ && depth == 1) {
      inList_ = false;
      return true;
    }
    if (inList_ && depth == 2) {
      if (identityOpen_) {
        identity_.close();
        identityOpen_ = false;
        noteIdentity();
      }
      if (!delivering()) return true;
      element_.close();
      return deliver();
    }
    return toBuilders([&](ValueBuilder& builder, bool) { builder.close(); });
  }

  // A list given as "records": its elements are read apart, and the
  // definition holds it empty.
  bool beginList() {
    layout_.put(Json::array());
    inList_ = true;
    ++lists_;
    elements_ = 0;
    if (pass_ == Pass::records) return true;
    census_ = IdCensus();
    identified_ = numbered_ = 0;
    chosen_ = 0;
    guessError_.clear();
    guessLost_ = false;
    keys_.clear();
    std::string unused;
    if (guess_ == nullptr || !layoutFromDefinition(layout_.root(), *guess_, unused)) return true;
    if (!begin_(*guess_)) {
      outcome_ = DefinitionFile::Outcome::stopped;
      return false;
    }
    chosen_ = lists_;
    items_ = &guess_->items;
    fresh_ = IdCensus();
    fresh_.close();
    return true;
  }

  // Whether the elements of this list are read as records.
  bool delivering() const { return inList_ && chosen_ == lists_ && guessError_.empty() && !guessLost_; }

  // Gives an event inside the definition's value to the values it builds
  // (last: no other is given it after this one).
  template <class Event>
  bool toBuilders(const Event& event) {
    if (!topObject_) return true;
    if (!inList_) {
      event(layout_, true);
      return withinBound(layout_);
    }
    const bool element = delivering();
    if (pass_ == Pass::layout && capture_) {
      event(identity_, !element);
      if (!withinBound(identity_)) return false;
    }
    if (element) {
      event(element_, true);
      return withinBound(element_);
    }
    return true;
  }

  // The part being read: a record, or the value of one of the definition's own keys.
  std::string partName() const { return inList_ ? "record " + std::to_string(index_) : topKey_; }

  bool withinBound(const ValueBuilder& builder) {
    if (builder.size() <= maxPartSize) return true;
    outcome_ = DefinitionFile::Outcome::bad;
    error_ = partName() + ": too large: reading it would take more than 8 MB; no definition needs that";
    return false;
  }

  // The id the element gives itself, read as its whole reading will read it.
  void noteIdentity() {
    if (identity_.root().empty()) return;
    RecordImage record;
    bool identified = false;
    std::string unused;
    // An element whose id is at fault fails its own reading.
    if (recordFromDefinition(identity_.root(), index_, {}, record, identified, unused) && identified)
      census_.add(recordId(record.flags));
  }

  bool deliver() {
    RecordImage record;
    bool identified = false;
    std::string error;
    if (!recordFromDefinition(element_.root(), index_, *items_, record, identified, error, &keys_)) {
      if (pass_ == Pass::layout) {
        // Said only if the guess stands; the rest of the text is read on.
        guessError_ = std::move(error);
        return true;
      }
      error_ = std::move(error);
      outcome_ = DefinitionFile::Outcome::bad;
      return false;
    }
    if (identified) {
      ++identified_;
    } else {
      ++numbered_;
      record.flags = pass_ == Pass::layout ? fresh_.lowestFree() : census_.lowestFree();
    }
    // Records numbered around ids given in the list are numbered once all
    // those ids are known: the guess is given up for the second reading.
    if (pass_ == Pass::layout && identified_ > 0 && numbered_ > 0) {
      guessLost_ = true;
      return true;
    }
    element_.reset();
    if (!each_(record)) {
      outcome_ = DefinitionFile::Outcome::stopped;
      return false;
    }
    return true;
  }

  const Pass pass_;
  DefinitionFile::Source& source_;
  IdCensus& census_;  // the ids the elements of the list give
  const DefinitionFile::Begin& begin_;
  const DefinitionFile::Each& each_;
  DatabaseImage* guess_ = nullptr;
  std::size_t chosen_ = 0;  // the list read as records (0: none)
  const std::vector<ItemImage>* items_ = nullptr;

  std::size_t depth_ = 0;
  bool topObject_ = false;
  std::string topKey_;
  bool inList_ = false;       // within a list given as "records"
  std::size_t lists_ = 0;     // the lists given as "records" so far
  std::size_t elements_ = 0;  // of the list
  std::size_t index_ = 0;     // the element being read
  bool identityOpen_ = false;
  bool capture_ = false;  // the element's value being read is its "_flags" or "_id"
  ValueBuilder layout_;
  ValueBuilder identity_;
  ValueBuilder element_;
  RecordKeys keys_;
  // Of the records read against a guess.
  IdCensus fresh_;  // no ids: the numbers a list that gives none has
  std::size_t identified_ = 0;
  std::size_t numbered_ = 0;
  std::string guessError_;
  bool guessLost_ = false;
  DefinitionFile::Outcome outcome_ = DefinitionFile::Outcome::ok;
  std::string error_;
};

DefinitionFile::Outcome parse(DefinitionFile::Source& source, DefinitionReading& reading, std::string& error) {
  if (!Json::sax_parse(SourceIterator(source), SourceIterator(), &reading)) {
    error = std::move(reading.error());
    return reading.outcome();
  }
  // A text cut short by a failed read, or by too long a stretch at its
  // end, may still have ended the value.
  if (source.failed) return DefinitionFile::Outcome::unreadable;
  if (source.longGap) {
    error = longGapMessage(source);
    return DefinitionFile::Outcome::bad;
  }
  return DefinitionFile::Outcome::ok;
}

}  // namespace

DefinitionFile::~DefinitionFile() {
  if (file_ >= 0) ::close(file_);
  if (spool_ >= 0) ::close(spool_);
}

bool DefinitionFile::open(const std::string& path) {
  file_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file_ < 0) return false;
  struct stat status {};
  if (::fstat(file_, &status) != 0) return false;
  if (S_ISREG(status.st_mode)) return true;
  // Read once only: what is read is kept for the second reading, in a
  // temporary file that has no name.
  std::FILE* spool = std::tmpfile();
  if (spool == nullptr) return false;
  spool_ = ::dup(fileno(spool));
  std::fclose(spool);
  return spool_ >= 0;
}

DefinitionFile::Outcome DefinitionFile::read(DatabaseImage& image, const Begin& begin, const Each& each,
                                             std::string& error) {
  Source first{file_, spool_, spool_ >= 0 ? spool_ : file_};
  DefinitionReading reading(DefinitionReading::Pass::layout, first, census_, begin, each);
  reading.guessInto(guess_);
  if (Outcome outcome = parse(first, reading, error); outcome != Outcome::ok) return outcome;
  census_.close();
  if (!layoutFromDefinition(reading.definition(), image, error)) return Outcome::bad;
  if (reading.guessStands(image, error)) return error.empty() ? Outcome::ok : Outcome::bad;

  if (!begin(image)) return Outcome::stopped;
  const std::size_t list = reading.lists();
  if (list == 0) return Outcome::ok;
  const int text = spool_ >= 0 ? spool_ : file_;
  if (::lseek(text, 0, SEEK_SET) != 0) return Outcome::unreadable;
  Source second{text, -1, text};
  DefinitionReading records(DefinitionReading::Pass::records, second, census_, begin, each);
  records.deliverTo(list, image.items);
  if (Outcome outcome = parse(second, records, error); outcome != Outcome::ok) return outcome;
  if (second.offset() != first.offset() || second.hash != first.hash) {
    error = "changed while it was read";
    return Outcome::bad;
  }
  return Outcome::ok;
}

}  // namespace tsq
